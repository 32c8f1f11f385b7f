#include "CPrintFile.h"

#include <cerrno>
#include <new>

namespace {

// Qt's PDF engine writes in many small pieces; they reach the file in writes of this size.
// A piece of this size or more (a picture's data) goes to the file as it stands, uncopied.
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
    if (size <= 0)
        return 0;
    // Called from inside Qt's PDF engine: nothing may leave it as an exception. A failure is
    // kept for Finish and answered with -1.
    try {
        const auto n = static_cast<std::size_t>(size);
        if (m_buffer.size() + n > kChunk && !Flush())
            return -1;
        if (n >= kChunk) {
            m_failure = m_writer.write(data, n);
            return m_failure.ok() ? size : -1;
        }
        if (m_buffer.capacity() < kChunk)
            m_buffer.reserve(kChunk);
        m_buffer.append(data, n);
        if (m_buffer.size() >= kChunk && !Flush())
            return -1;
    } catch (const std::bad_alloc&) {
        m_failure = zel::files::FileWriteResult::failed(ENOMEM);
        return -1;
    } catch (...) {
        m_failure = zel::files::FileWriteResult::failed(EIO);
        return -1;
    }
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

std::string CPrintFile::FailureMessage(const zel::files::FileWriteResult& failed, const std::string& path)
{
    // Only the system's own ENOMEM is memory: a refusal of the writer's keeps its reason whatever
    // errno stands for it.
    if (failed.outcome == zel::files::FileWrite::Failed && failed.error == ENOMEM)
        return {};
    return failed.message(path);
}

void CPrintFile::Abandon()
{
    m_writer.abandon();
    m_buffer.clear();
    if (isOpen())
        QIODevice::close();
}
