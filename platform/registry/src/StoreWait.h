// One wait for another program's lock on a store. Every step of one open (the look at the
// file, the read of its tables, the switch to WAL) and every access of an open store waits at
// most once, together no longer than the wait: 60 s, or shorter by the tests' switch
// ZEL_REGISTRY_TESTS_WAIT_MS. A wait of none tries once.
//
// The tests' switchboard: where ZEL_REGISTRY_TESTS_SOCKET names a Unix socket, the process
// tells it "checked <store>" when it has looked at a store and is about to let SQLite open it,
// and "waiting <store>" when a lock first makes it wait; each time it goes on only when the
// switchboard has closed the connection. Tests use it to act in those moments without
// sleeping.
#pragma once

#include <chrono>
#include <string>

struct sqlite3;

namespace zel {

class StoreWait {
public:
    // The whole wait (60 s unless the tests' switch shortens it), in milliseconds.
    static int LimitMs();
    // A wait of LimitMs() from now for `store`; with `none`, a wait that tries once.
    StoreWait(const std::string& store, bool none);

    // Before one more try: false when the time is up; otherwise sleeps a little and true. The
    // first pause tells the tests' switchboard that the store is waited for. Before that
    // first pause it asks whether the store's file system refuses locks (which SQLite reports
    // as a lock held by another program): where it does, false at once, and TakeNoLocks() says
    // so to whoever names the failure.
    bool Pause(int tries);
    // Whether the last wait of this thread ended because the store's file system refuses
    // locks (and forgets it).
    static bool TakeNoLocks();
    // Records that an access of this thread ended on a file system that refuses locks.
    static void NoteNoLocks();
    // What is left of the wait, in milliseconds (0 when none).
    int RemainingMs() const;
    // Puts this wait in charge of `db`'s waits for locks (SQLite's busy handler).
    void Install(sqlite3* db);

private:
    static int OnBusy(void* wait, int tries);

    std::string store_;
    std::chrono::steady_clock::time_point deadline_;
    bool announced_ = false;
    bool probed_ = false;
};

// Tells the tests' switchboard `event` about `store` and waits until it lets the process go
// on. Nothing where the switch is not set.
void NoteForTests(const char* event, const std::string& store);

}  // namespace zel
