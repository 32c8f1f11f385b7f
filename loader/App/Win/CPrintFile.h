#pragma once

#include <QIODevice>
#include <exception>
#include <string>

#include "files/WholeFile.h"

// The file a print to a file goes into. Qt's PDF writer writes its bytes into this device,
// which hands them to the whole-file writer: the PDF takes its name only once every byte was
// taken, and any failure (a full disk, a pipe's reader gone) leaves what stood at the name as
// it was. Qt's PDF engine does not report a failed write, so the device keeps the first
// failure for `Finish` to report (ENOMEM where memory ran out; another exception in its own
// words, `Message`); no exception leaves a write.
// Small pieces are gathered into writes of 64 KiB; larger ones (a picture's data) are written
// as they stand, never copied.
class CPrintFile : public QIODevice {
public:
    CPrintFile() = default;
    ~CPrintFile() override;

    // Looks at what stands at `path` and makes the temporary (or opens the pipe, the device or
    // the caller's descriptor the options allow); the device is then open for writing.
    zel::files::FileWriteResult Open(const std::string& path, const zel::files::WriteOptions& options);
    // After the painter has ended: the file takes its name when every byte was written, else
    // the temporary goes and the failure is returned.
    zel::files::FileWriteResult Finish();
    // What the user reads for a failure `Finish` returned for `path`: the words of an exception
    // a write met (one of no errno: ECANCELED stands for it in the result), else what
    // `FailureMessage` says ("" where memory ran out).
    std::string Message(const zel::files::FileWriteResult& failure, const std::string& path) const;
    // The job did not end: the temporary goes, the name stays as it was.
    void Abandon();

    // What a print into a file that failed says: "" where memory ran out (for the memory box),
    // else the writer's whole message, with its reason for a refusal of its own ("'x.pdf' cannot
    // be written: it is marked immutable, so it cannot be replaced.") and the system's words for
    // a step the system refused.
    static std::string FailureMessage(const zel::files::FileWriteResult& failed, const std::string& path);

    bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override;
    // Hands bytes to the whole-file writer (a seam for tests of a write that raises).
    virtual zel::files::FileWriteResult WriteOut(const char* data, std::size_t size);

private:
    bool Flush();
    // Keeps the exception a write met as the failure Finish reports.
    void KeepFailure(const std::exception_ptr& error) noexcept;

    zel::files::WholeFileWriter m_writer;
    std::string m_buffer;                  // bytes gathered into larger writes
    zel::files::FileWriteResult m_failure;  // the first write that failed
    std::string m_words;                    // that write's exception in its own words
};
