#pragma once
// The computer's own clock: local time and a steady millisecond counter.

#include "automation/Clock.h"

namespace zel {

class SystemClock : public Clock {
 public:
  double now() const override;
  std::int64_t monotonicMs() const override;
};

}  // namespace zel
