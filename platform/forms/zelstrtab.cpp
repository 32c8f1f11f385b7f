// Build-time generator: turns a text table into a C++ source that places the encoded table in
// the ".zel_strings" section of the binary it is linked into.
//   zelstrtab INPUT.txt OUTPUT.cpp SYMBOL
#include "StringTable.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: zelstrtab INPUT.txt OUTPUT.cpp SYMBOL\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "zelstrtab: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::ostringstream ss;
    ss << in.rdbuf();
    std::string blob;
    try {
        blob = zel::StringTable::encode(zel::parseStringTableText(ss.str()));
    } catch (const std::exception& e) {
        std::cerr << argv[1] << ": " << e.what() << "\n";
        return 1;
    }
    std::string outPath = argv[2];
    std::string tmp = outPath + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << "// Generated from " << argv[1] << "; do not edit.\n"
            << "extern \"C\" __attribute__((used, section(\".zel_strings\"), visibility(\"default\")))\n"
            << "const unsigned char " << argv[3] << "[" << blob.size() << "] = {";
        for (size_t i = 0; i < blob.size(); ++i) {
            if (i % 16 == 0) out << "\n ";
            out << ' ' << static_cast<unsigned>(static_cast<unsigned char>(blob[i])) << ',';
        }
        out << "\n};\n";
        if (!out) {
            std::cerr << "zelstrtab: cannot write " << tmp << "\n";
            return 1;
        }
    }
    if (std::rename(tmp.c_str(), outPath.c_str()) != 0) {
        std::cerr << "zelstrtab: cannot rename to " << outPath << "\n";
        return 1;
    }
    return 0;
}
