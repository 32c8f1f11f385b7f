// A second binary with a text table of its own.
extern "C" int zelerr_other_marker() { return 2; }
