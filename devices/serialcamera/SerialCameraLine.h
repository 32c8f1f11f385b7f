#pragma once
// A simulated serial camera on a pseudo-terminal: the camera sits on the master side, the
// slave is the port the host opens. A link named after the port ("COM1" .. "COM4", "USB")
// in the serial folder points at the slave, so the port table finds it by port code. A
// thread of its own reads what the host writes, lets the camera answer and writes the
// answer back (after the pause a delay fault asks for).
//
// The line tells the serial ports of this process when it is idle (Idle), so a host's read
// under a manual clock lets virtual time pass only once the camera has nothing more to say,
// however late a busy machine lets its thread run.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SimulatedSerialCamera.h"

namespace korvath::serialsim {

class SerialCameraLine {
public:
    // Serves camera on a new pseudo-terminal and links folder/linkName to it (an empty
    // folder makes no link). Throws std::runtime_error when the terminal cannot be made.
    SerialCameraLine(std::shared_ptr<SimulatedSerialCamera> camera, const std::string& folder,
                     const std::string& linkName);
    ~SerialCameraLine();
    SerialCameraLine(const SerialCameraLine&) = delete;
    SerialCameraLine& operator=(const SerialCameraLine&) = delete;

    const std::string& SlavePath() const { return m_slavePath; }
    const std::string& LinkPath() const { return m_linkPath; }

    // Runs f on the camera while the line's thread keeps off it.
    template <class F>
    decltype(auto) WithCamera(F&& f)
    {
        std::lock_guard lock(m_mutex);
        return f(*m_camera);
    }

    // Removes the link, as if the camera's cable were pulled: the terminal stays, but the
    // camera hears nothing and says nothing until Replug.
    void Unplug();
    // Puts the link back (to the same terminal) and lets the camera listen again.
    void Replug();
    bool Unplugged() const { return m_unplugged; }

    // Transcript: every byte both ways, with the injectable clock's time when it was read from
    // or written to the line ('>' from the host, '<' from the camera).
    struct TranscriptRecord {
        std::int64_t ms;
        char direction;
        std::vector<std::uint8_t> bytes;
    };
    void RecordTranscript(bool on);
    std::vector<TranscriptRecord> TakeTranscript();

    // Whether the camera has taken every byte the host wrote and written all of its answers:
    // it says nothing more until the host writes again.
    bool Idle() const;

    // Makes the camera's answers take the line time of their bytes at the camera's current
    // speed (10 bits a byte), in real time, as a real line would; off by default.
    void SetLinePacing(bool on) { m_pacing = on; }

private:
    void Run();
    // Takes what the host wrote and writes the camera's answers.
    void Serve(std::uint8_t* buffer, std::size_t capacity);

    std::shared_ptr<SimulatedSerialCamera> m_camera;
    std::mutex m_mutex;
    int m_master = -1;
    int m_slaveKeep = -1;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    std::string m_slavePath;
    std::string m_linkPath;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_unplugged{false};
    std::atomic<bool> m_pacing{false};
    std::atomic<bool> m_busy{false};  // between taking the host's bytes and writing the answers
    std::mutex m_transcriptMutex;
    bool m_recording = false;
    std::vector<TranscriptRecord> m_transcript;
    std::string m_folder;
    std::string m_linkName;
    std::thread m_thread;
};

}  // namespace korvath::serialsim
