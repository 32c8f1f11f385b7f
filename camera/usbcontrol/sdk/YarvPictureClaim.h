#pragma once
// One program's claim on a camera's current picture, shared by every program that uses the
// camera. The camera has one current picture for all of them: a program that selects a
// picture and then reads its name, size and bytes or erases it must not have another
// program select another picture in between, nor erase one (which renumbers the rest).
//
// The claim is a small record in a file beside the device ("<socket>.claim" for a driver
// device). It is read and written only while the device's exclusive lock of one protocol
// operation is held, so no two programs change it at once. A select starts a claim; the
// picture's operations (name, size, data, properties, protection, erase) continue it; an
// erase, a capture, a preview, or closing the camera ends it. While another live program's
// claim stands, every operation of this program waits (the claim is exclusive for the whole
// device); the claim lapses when its holder has not used it for the protocol's time-out,
// so a program that stopped half-way (a window left open, a crash) keeps nobody out longer.
// Within one process the claim is re-entrant. A waiting program registers itself, and a
// holder that starts a new sequence lets it in first, so two programs take turns.
//
// The record: "pid generation lastUseMs waiterPid waiterMs changerPid\n", times on the
// system's monotonic clock (the same for every process of the machine); the changer is the
// process that last took, ended or voided a claim.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

class YarvPictureClaim {
public:
    // What the claim needs from the system; replaceable for tests.
    struct System {
        std::function<long long()> nowMs;  // monotonic milliseconds, the same for all processes
        std::function<int()> pid;          // this process
        std::function<bool(int)> alive;    // whether a process still runs
    };

    // How long a waiter's registration counts after its last look.
    static constexpr long long kWaiterFreshMs = 1000;

    // The claim kept in this file (created 0600 on first use); lapseMs: how long a claim
    // stands without being used.
    YarvPictureClaim(std::string path, std::uint32_t lapseMs);
    YarvPictureClaim(std::string path, std::uint32_t lapseMs, System system);
    YarvPictureClaim(const YarvPictureClaim&) = delete;
    YarvPictureClaim& operator=(const YarvPictureClaim&) = delete;
    ~YarvPictureClaim();

    const std::string& Path() const { return m_path; }

    // --- called only while the device's exclusive lock is held ---

    // Whether this program may use the camera now. False while another live program's claim
    // stands (this program is then registered as waiting). `select` is the picture a select
    // is about to choose (-1 for any other operation); a select that starts a new sequence
    // while another program waits gives way (ending this program's own claim) unless
    // `mayYield` is false.
    bool Admit(int select, bool mayYield);
    // A select of this picture went through: the claim is this program's.
    void Take(int picture);
    // This program selected a picture and another program's select or erase may have come
    // in since (its claim lapsed and was taken over or voided): the selection cannot be
    // trusted. What this same program did meanwhile (another of its camera objects) is its
    // own business and loses nothing here.
    bool Lost();
    // A picture's operation went through: the claim stands again for the whole time-out.
    void Touch();
    // The sequence is over: the claim is given up (if it is still this program's).
    void End();

    // This program holds a selection (taken and not ended).
    bool Selected() const { return m_generation != 0; }

private:
    struct Record {
        long long pid = 0;
        long long generation = 0;
        long long lastUse = 0;
        long long waiter = 0;
        long long waiterMs = 0;
        long long changer = 0;
    };
    bool Open();
    Record Read();
    void Write(const Record& record);
    bool Ours(const Record& record) const;

    std::string m_path;
    std::uint32_t m_lapseMs;
    System m_system;
    std::mutex m_mutex;
    int m_fd = -1;
    long long m_generation = 0;  // of this program's claim; 0: none
    int m_picture = -1;
};
