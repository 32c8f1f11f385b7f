#pragma once

namespace zel {

// The count of live objects and server locks of one binary. Every component library has a
// count of its own (it links this layer privately), which DllCanUnloadNow reports.
class Module {
public:
    static void lock();
    static void unlock();
    static long lockCount();
};

}  // namespace zel
