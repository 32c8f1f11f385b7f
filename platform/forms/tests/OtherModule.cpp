// A second binary with a table of its own.
extern "C" int zel_strings_other_marker() { return 1; }
