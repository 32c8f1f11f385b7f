// A minimal shared library for the loader's tests.
extern "C" __attribute__((visibility("default"))) int zel_probe_answer() { return 42; }
