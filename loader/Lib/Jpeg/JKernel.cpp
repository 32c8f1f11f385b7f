/*
 * Probes the processor once, caps each requested level at what the probe found, and keeps the
 * level in use in one global that starts unset.
 */
#include "JKernel.h"

namespace {

int Detect() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2"))
    return JKernelAvx2;
#endif
  return JKernelVector;
}

int g_level = -1;

}  // namespace

int JKernel_Best() {
  static const int best = Detect();
  return best;
}

int JKernel_Level() {
  if (g_level < 0)
    g_level = JKernel_Best();
  return g_level;
}

int JKernel_SetLevel(int level) {
  int best = JKernel_Best();
  g_level = level < JKernelPlain ? JKernelPlain : (level > best ? best : level);
  return g_level;
}
