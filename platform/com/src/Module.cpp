/*
 * Keeps one atomic count that threads can raise, lower and read.
 */
#include "com/Module.h"

#include <atomic>

namespace zel {

namespace {
std::atomic<long> locks{0};
}

void Module::lock() { ++locks; }
void Module::unlock() { --locks; }
long Module::lockCount() { return locks.load(); }

}  // namespace zel
