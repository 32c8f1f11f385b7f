#pragma once
// How long the calling thread slept: blocked on a lock, a timer, a socket, a child. A check
// that code does not wait (again) bounds this, not the time on the clock: on a machine busy
// with other work a thread also waits, runnable, for a processor, and that time grows with
// the load, while a wait in the code does not.
#include <time.h>

#include <chrono>
#include <cstdio>

namespace zel::testing {

class BlockedTime {
 public:
  BlockedTime() : start_(now()) {}

  // The time since construction the thread spent neither running nor waiting for a processor.
  std::chrono::milliseconds elapsed() const {
    const Sample end = now();
    const long long ns = (end.wall - start_.wall) - (end.running - start_.running) - (end.queued - start_.queued);
    return std::chrono::milliseconds(ns > 0 ? ns / 1000000 : 0);
  }

 private:
  struct Sample {
    long long wall = 0;     // ns on the monotonic clock
    long long running = 0;  // ns the thread ran
    long long queued = 0;   // ns it waited, runnable, for a processor
  };

  static long long nanoseconds(clockid_t clock) {
    timespec t{};
    ::clock_gettime(clock, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
  }

  // The scheduler's account of this thread (/proc/thread-self/schedstat: ns run, ns waited
  // on a run queue); where the kernel keeps none, the thread's processor time and no queue,
  // which counts a wait for a processor as sleep and so only errs towards a failure.
  static Sample now() {
    Sample s;
    s.wall = nanoseconds(CLOCK_MONOTONIC);
    if (std::FILE* f = std::fopen("/proc/thread-self/schedstat", "re")) {
      unsigned long long run = 0, queued = 0;
      const bool read = std::fscanf(f, "%llu %llu", &run, &queued) == 2;
      std::fclose(f);
      if (read) {
        s.running = static_cast<long long>(run);
        s.queued = static_cast<long long>(queued);
        return s;
      }
    }
    s.running = nanoseconds(CLOCK_THREAD_CPUTIME_ID);
    return s;
  }

  Sample start_;
};

}  // namespace zel::testing
