// Build-time generator: turns a text table into a C++ source that places the encoded table in
// the ".zel_strings" section of the binary it is linked into.
//   zelstrtab INPUT.txt OUTPUT.cpp SYMBOL
#include "StringTable.h"
#include "files/FileSizeLimit.h"
#include "process/StartLimits.h"

#include <cstdio>
#include "files/WholeFile.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <new>
#include <sstream>

static int run(int argc, char** argv) {
    // A file-size limit (ulimit -f) makes a write fail like a full disk instead of ending the program.
    zel::files::treatFileSizeLimitAsWriteError();
    // A low soft open-file limit is raised (process/StartLimits.h); the table read and the source written need 6 open files (measured).
    if (const std::string line = zel::process::startShortage("zelstrtab", {{6, 0}, {}, {}, {}}); !line.empty()) {
        std::fprintf(stderr, "%s\n", line.c_str());
        return 1;
    }
    if (argc != 4) {
        std::cerr << "usage: zelstrtab INPUT.txt OUTPUT.cpp SYMBOL\n";
        return 2;
    }
    // The whole table in one read into a buffer of its size: a stream's insertion would stop
    // where memory ran out and leave a table cut short that looked whole. Memory that runs out
    // here goes to main's line.
    std::error_code notAFile;
    std::ifstream in;
    if (std::filesystem::is_regular_file(argv[1], notAFile)) in.open(argv[1], std::ios::binary | std::ios::ate);
    const std::streamoff size = in.is_open() && in ? std::streamoff(in.tellg()) : -1;
    std::string text(size > 0 ? std::size_t(size) : 0, '\0');
    if (size < 0 || !in.seekg(0) || !in.read(text.data(), size)) {
        std::cerr << "zelstrtab: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::string blob;
    try {
        blob = zel::StringTable::encode(zel::parseStringTableText(text));
    } catch (const std::bad_alloc&) {
        throw;  // memory that ran out is no fault of the table: main's line says so
    } catch (const std::exception& e) {
        std::cerr << argv[1] << ": " << e.what() << "\n";
        return 1;
    }
    std::ostringstream out;
    out << "// Generated from " << argv[1] << "; do not edit.\n"
        << "extern \"C\" __attribute__((used, section(\".zel_strings\"), visibility(\"default\")))\n"
        << "const unsigned char " << argv[3] << "[" << blob.size() << "] = {";
    for (size_t i = 0; i < blob.size(); ++i) {
        if (i % 16 == 0) out << "\n ";
        out << ' ' << static_cast<unsigned>(static_cast<unsigned char>(blob[i])) << ',';
    }
    out << "\n};\n";
    // The source takes its name only once all of it is on the disk: a failed write (a full
    // disk, a file-size limit) leaves the old source, never a cut one the compiler would take.
    const zel::files::FileWriteResult written = zel::files::writeWholeFile(argv[2], out.str());
    if (!written.ok()) {
        std::cerr << "zelstrtab: " << written.message(argv[2]) << "\n";
        return 1;
    }
    return 0;
}

// What the run lets through (memory that runs out, any other error) ends the program with one
// line and exit code 1.
int main(int argc, char** argv) { return zel::process::runWholeProgram(argc, argv, run); }
