#include "CPrintFile.h"

namespace {

// Qt's PDF engine writes in many small pieces; they reach the file in writes of this size.
constexpr std::size_t kChunk = 64 * 1024;

}  // namespace

CPrintFile::~CPrintFile() { Abandon(); }

zel::files::FileWriteResult CPrintFile::Open(const std::string& path, const zel::files::WriteOptions& options)
{
    Abandon();
    m_failure = {};
    m_buffer.clear();
    const zel::files::FileWriteResult opened = m_writer.open(path, options);
    if (!opened.ok())
        return opened;
    QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    return opened;
}

qint64 CPrintFile::writeData(const char* data, qint64 size)
{
    if (!m_failure.ok() || !m_writer.isOpen())
        return -1;
    m_buffer.append(data, static_cast<std::size_t>(size));
    if (m_buffer.size() >= kChunk && !Flush())
        return -1;
    return size;
}

bool CPrintFile::Flush()
{
    if (m_buffer.empty())
        return true;
    m_failure = m_writer.write(m_buffer.data(), m_buffer.size());
    m_buffer.clear();
    return m_failure.ok();
}

zel::files::FileWriteResult CPrintFile::Finish()
{
    if (m_failure.ok())
        Flush();
    zel::files::FileWriteResult result = m_failure;
    if (result.ok())
        result = m_writer.commit();
    Abandon();
    return result;
}

void CPrintFile::Abandon()
{
    m_writer.abandon();
    m_buffer.clear();
    if (isOpen())
        QIODevice::close();
}
