#include "CPrintFile.h"

#include <cerrno>
#include <exception>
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
    m_words.clear();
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
            m_failure = WriteOut(data, n);
            return m_failure.ok() ? size : -1;
        }
        if (m_buffer.capacity() < kChunk)
            m_buffer.reserve(kChunk);
        m_buffer.append(data, n);
        if (m_buffer.size() >= kChunk && !Flush())
            return -1;
    } catch (...) {
        KeepFailure(std::current_exception());
        return -1;
    }
    return size;
}

zel::files::FileWriteResult CPrintFile::WriteOut(const char* data, std::size_t size)
{
    return m_writer.write(data, size);
}

bool CPrintFile::Flush()
{
    if (m_buffer.empty())
        return true;
    try {
        m_failure = WriteOut(m_buffer.data(), m_buffer.size());
    } catch (...) {
        KeepFailure(std::current_exception());
    }
    m_buffer.clear();
    return m_failure.ok();
}

void CPrintFile::KeepFailure(const std::exception_ptr& error) noexcept
{
    // Memory that ran out is kept as ENOMEM; another exception, no failure of the file, in its
    // own words (ECANCELED stands for it).
    m_failure = zel::files::FileWriteResult::failed(ECANCELED);
    try {
        try {
            std::rethrow_exception(error);
        } catch (const std::bad_alloc&) {
            m_failure = zel::files::FileWriteResult::failed(ENOMEM);
        } catch (const std::exception& e) {
            m_words = *e.what() ? e.what() : "The file could not be written.";
        } catch (...) {
            m_words = "Unexpected error.";
        }
    } catch (...) {
        // Its words could not be kept: the memory gone is the cause now.
        m_failure = zel::files::FileWriteResult::failed(ENOMEM);
    }
}

std::string CPrintFile::Message(const zel::files::FileWriteResult& failure, const std::string& path) const
{
    if (failure.error == ECANCELED && !m_words.empty())
        return m_words;
    return FailureMessage(failure, path);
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
