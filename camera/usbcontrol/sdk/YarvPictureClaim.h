#pragma once
// One program's claim on a camera's current picture, shared by every program that uses the
// camera. The camera has one current picture for all of them: a program that selects a
// picture and then reads its name, size and bytes or erases it must not have another
// program select another picture in between, nor erase one (which renumbers the rest).
//
// The claim is a small record (YarvClaimRecord) in a file beside the device ("<socket>.claim"
// for a driver device). It is read and written only while the device's exclusive lock of one
// protocol operation is held, so no two programs change it at once. A select starts a claim;
// the picture's operations (name, size, data, properties, protection, erase) continue it; an
// erase, a capture, a preview, or closing the camera ends it. While another live program's
// claim stands, every operation of this program waits (the claim is exclusive for the whole
// device); the claim lapses when its holder has not used it for the protocol's time-out,
// so a program that stopped half-way (a window left open, a crash) keeps nobody out longer.
// Within one process the claim is re-entrant. A waiting program registers itself, and a
// holder that starts a new sequence lets it in first, so two programs take turns.
//
// A record's times count on the clock they were taken on. A record of this clock (or of no
// clock: an earlier release's) is judged by its monotonic times, a time ahead of now being
// no use at all; one of another time namespace of this boot (a sandbox or container
// sharing the device folder) by the wall clock it also keeps: it stands while its wall time
// is less than the lapse old (and not more than the lapse ahead of now); so is one where either
// program cannot tell its boot (a sandbox without /proc). A record of another boot, a number
// out of range or a line that cannot be read is a claim that has lapsed (a program whose claim
// it was learns at its next use that it lost it). The holder's start time is compared only on
// the clock it was read on (the system shows start times shifted by the reader's boot-time
// offset). A holder in another pid namespace, or of a boot either program cannot tell, cannot
// be looked at; its claim stands until it lapses. A waiter of another pid namespace cannot be
// looked at either: it counts while its registration is fresh.
//
// A program's selection is its own only while no other program has had a hand in the claim
// since it selected: a program that voided another's lapsed or ended claim, or whose own claim
// another program took over, voided or ended, has lost it (Lost), whichever of its camera
// objects saw the other program. It selects again before it reads or erases, and where it
// selects by number it makes sure by the picture's name that it erases only the picture it
// saved. A program stopped or killed between placing a picture's file and erasing the picture
// leaves the picture on the camera, and the other program saves it again after the lapse: two
// copies are the price of never losing one.
//
// The file must be this user's own regular file with no other name. Anything else at its
// path (a link, a folder, a named pipe, a device, a file of another user or with a second
// name) leaves the claim unusable: the programs could not see each other, so every operation
// fails with YARV_CAMERA_BUSY naming the path instead of going on without the claim. A file
// the system will not let this program open, and a record that cannot be written whole or
// read (a full disk, a file-size limit, a disk error), stop the camera as well, under the
// status of the system's refusal (never the busy error, which says another program): the
// reason, with the path and the system's words, is kept and every later operation fails with
// it.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>

#include "YarvClaimRecord.h"

class YarvPictureClaim {
public:
    // What the claim needs from the system; replaceable for tests.
    struct System {
        std::function<long long()> nowMs;           // monotonic milliseconds of this time namespace
        std::function<long long()> wallMs;          // wall clock, milliseconds since 1970
        std::function<int()> pid;                   // this process
        std::function<bool(int)> alive;             // whether a process still runs
        std::function<long long(int)> startTime;    // a process's start time in ticks after boot; 0 unknown
        std::function<std::string()> clock;         // "<boot id>:<time namespace>" of this process
        std::function<long long()> pidSpace;        // this process's pid namespace; 0 unknown
        std::function<uid_t()> user;                // this process's user
    };

    // The answers of this process and its system (what a claim uses unless told otherwise).
    static System ThisProcess();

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
    // No record can be kept where one must be (its folder cannot be trusted): every operation
    // fails with YARV_CAMERA_BUSY and this reason.
    void Refuse(std::string reason);

    // --- called only while the device's exclusive lock is held ---

    // Whether this program may use the camera now. False while another live program's claim
    // stands (this program is then registered as waiting). `select` is the picture a select
    // is about to choose (-1 for any other operation); a select that starts a new sequence
    // while another program waits gives way (ending this program's own claim) unless
    // `mayYield` is false. Throws YarvError YARV_CAMERA_BUSY when the record cannot be trusted
    // (something that is no file of this user's at its path, a folder that is not private);
    // where the system refused the file (to open, read or write it) the status of that refusal
    // (YarvError::FileRefusalStatus: too many open files 33, no memory 34, a folder it may not
    // write or a full disk 35, any other reason 32) with the path and the system's words.
    bool Admit(int select, bool mayYield);
    // After Admit said no: until when the claim it waits for stands unless its holder uses it
    // again (monotonic milliseconds).
    long long StandsUntilMs() const { return m_standsUntil; }
    // A select of this picture went through: the claim is this program's.
    void Take(int picture);
    // This program selected a picture and another program's select or erase may have come
    // in since (its claim lapsed and was taken over or voided, or it voided another program's
    // claim that came after its own): the selection cannot be trusted. What this same program
    // did meanwhile (another of its camera objects) is its own business and loses nothing
    // here. A record that can no longer be used counts as lost.
    bool Lost();
    // A picture's operation went through: the claim stands again for the whole time-out.
    void Touch();
    // The sequence is over: the claim is given up (if it is still this program's).
    // `changedPictures`: the operation erased pictures or changed the current one (an erase,
    // a capture, a preview), which every other program's selection learns of.
    void End(bool changedPictures = false);
    // An operation of this program ended: what the record says now is what it has seen.
    void Seen();
    // Another program took, ended or voided a claim, or changed the pictures, since the end
    // of this program's last operation.
    bool OthersActed();

    // This program holds a selection (taken and not ended).
    bool Selected() const { return m_generation != 0; }

private:
    using Record = YarvClaimRecord;
    bool Open();
    // The record; none when the file is empty or holds no record. A failed read makes the
    // claim unusable.
    Record Read();
    // False when the record could not be written whole: the claim is then unusable.
    bool Write(const Record& record);
    // Write, or the busy error with the reason.
    void WriteOrThrow(const Record& record);
    // Keeps why the claim file can no longer be used, and the status for it: the system's
    // refusal of errno value `error` (0: none given, a write cut short); false.
    bool Unusable(const std::string& what, int error);
    void Remember(const Record& record);
    // What identifies this program's count of sightings of other programs.
    std::string ProgramKey() const;
    // How often this program found another program's hand in the record.
    long long Sightings() const;
    // Counts a record that another program holds, or that another program changed last.
    void Sight(const Record& record);
    bool SameClock(const Record& record) const;
    // A record of another boot (both programs know theirs).
    bool OtherBoot(const Record& record) const;
    // Both programs can tell their boot, or the record keeps an earlier release's rules.
    bool BootsKnown(const Record& record) const;
    // Whether the waiter the record names looked lately (on either of its clocks).
    bool WaiterFresh(const Record& record, long long now) const;
    // The waiter the record names is this program (in its pid namespace).
    bool WaiterIsMe(const Record& record) const;
    // The waiter still runs, or cannot be looked at (another pid namespace).
    bool WaiterRuns(const Record& record, long long now) const;
    bool SameSpace(const Record& record) const;
    bool Mine(const Record& record) const;
    bool Ours(const Record& record) const;
    // Whether the record's claim stands now; `until`: till when it stands unless its holder
    // uses it again, on this program's monotonic clock.
    bool Stands(const Record& record, long long now, long long* until = nullptr) const;
    // The record as this program writes it: its own clock and space with the holder's start.
    void Sign(Record& record) const;

    std::string m_path;
    std::uint32_t m_lapseMs;
    System m_system;
    std::mutex m_mutex;
    int m_fd = -1;
    std::string m_refusal;        // set by Refuse
    std::string m_problem;        // why the file cannot be used, as the last Open found it
    int m_problemStatus = 0;      // the error number for it where the system refused it, else 0
    std::string m_unusable;       // set by a failed read or write: why the claim is no longer used
    int m_unusableStatus = 0;     // the error number for it (YarvError::FileRefusalStatus)
    std::string m_clock;          // this process's clock identity
    long long m_pidSpace = 0;
    long long m_generation = 0;   // of this program's claim; 0: none
    int m_picture = -1;
    long long m_standsUntil = 0;
    bool m_seen = false;          // what the record said at the end of this program's last operation
    long long m_seenGeneration = 0;
    long long m_seenChanger = 0;
    long long m_seenSightings = 0;   // of other programs, at the end of this program's last operation
    long long m_takenSightings = 0;  // of other programs, when this program took its selection
};
