// The one list of the suite's writers (user-file-writers.txt) is whole: every source outside
// the tests that uses the whole-file writer is a source of one of its lines, every source it
// names exists, and every writer of a file a user names has its case (the two rows of
// testing/FileFixtures.h) in its test program's sources. A new writer cannot be missed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>
#include "testing/CtestEnvironment.h"

namespace fs = std::filesystem;

namespace {

// One row of the list, cut at '|' into name, kind, sources, program and test case. The kind is
// "user" or starts with "own: " and a reason; the sources are paths relative to the source root,
// written with spaces between them.
struct Writer {
    std::string name, kind, program, testCase;
    std::vector<std::string> sources;
};

// A '\r' is stripped at the end only, so a list with CRLF line ends reads the same. For a line
// that is just "\r", e is npos and the length wraps to 0, which gives an empty string.
std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    const auto e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// Empty parts in the middle are kept, so later columns hold their index, but nothing follows a
// final separator: "a|b|" gives two parts, not three.
std::vector<std::string> split(const std::string& s, char by) {
    std::vector<std::string> parts;
    std::stringstream in(s);
    for (std::string part; std::getline(in, part, by);) parts.push_back(trim(part));
    return parts;
}

// A file that cannot be opened gives empty text and no error; for the list itself, the test's
// check that there are writers catches this.
std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

std::vector<Writer> readList(const fs::path& path) {
    std::vector<Writer> writers;
    std::stringstream in(readText(path));
    for (std::string line; std::getline(in, line);) {
        if (trim(line).empty() || trim(line)[0] == '#') continue;
        const std::vector<std::string> f = split(line, '|');
        EXPECT_EQ(f.size(), 5u) << line;
        // EXPECT only records the failure, so a malformed row must be left here before f[4] is
        // read; the rows after it are still checked.
        if (f.size() != 5) continue;
        Writer w{f[0], f[1], f[3], f[4], {}};
        // Two spaces in a row between sources give an empty part, which is dropped.
        for (const std::string& s : split(f[2], ' '))
            if (!s.empty()) w.sources.push_back(s);
        writers.push_back(w);
    }
    return writers;
}

// Excuses a source from having to be listed. The folder names need a slash on both sides, so they
// match below the top level only, while "build" is a bare prefix that also covers a top folder
// such as "build-debug".
bool skipped(const fs::path& relative) {
    const std::string p = relative.generic_string();
    for (const char* part : {"/tests/", "/fuzz/", "/bench/"})
        if (p.find(part) != std::string::npos) return true;
    return p.rfind("build", 0) == 0 || p.rfind("platform/files/", 0) == 0 || p.rfind(".", 0) == 0;
}

TEST(UserFileWriters, TheListNamesEveryWriterAndEachUserFileWriterHasItsCase) {
    const std::string sourceDir = zel::testing::sourceDir();
    const fs::path root(sourceDir);
    const std::vector<Writer> writers = readList(root / "platform/files/tests/user-file-writers.txt");
    ASSERT_FALSE(writers.empty());

    std::set<std::string> listed;
    std::set<std::string> cases;  // "program/case" of the user rows
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.name);
        EXPECT_FALSE(w.sources.empty());
        for (const std::string& s : w.sources) {
            EXPECT_TRUE(fs::exists(root / s)) << s;
            listed.insert(s);
        }
        if (w.kind == "user") {
            EXPECT_NE(w.program, "-");
            EXPECT_EQ(w.testCase.rfind("UserFileWriter.", 0), 0u) << w.testCase;
            // Only the part after the prefix is kept, "UserFileWriter.Foo" becoming "Foo", to
            // match what is cut from "TEST(UserFileWriter, Foo)" below.
            cases.insert(w.testCase.substr(std::string("UserFileWriter.").size()));
        } else {
            EXPECT_EQ(w.kind.rfind("own: ", 0), 0u) << "\"user\", or \"own: \" and why: " << w.kind;
        }
    }

    // Every user of the writer outside the tests, and every case the tests define.
    std::set<std::string> defined;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path relative = fs::relative(it->path(), root);
        if (it->is_directory()) {
            const std::string top = relative.generic_string();
            // Prunes the walk itself, so build trees and hidden folders at the top are never
            // entered.
            if (top.rfind("build", 0) == 0 || top.rfind(".", 0) == 0) it.disable_recursion_pending();
            continue;
        }
        const std::string ext = relative.extension().string();
        if (ext != ".cpp" && ext != ".h") continue;
        const std::string text = readText(it->path());
        // This file's own search strings match too and add entries that are no case names; they do
        // no harm, as the set is only asked for the listed cases.
        for (std::size_t at = 0; (at = text.find("(UserFileWriter, ", at)) != std::string::npos;) {
            at += std::string("(UserFileWriter, ").size();
            defined.insert(text.substr(at, text.find(')', at) - at));
        }
        // This must come after the cases are collected, since the folders skipped here include the
        // tests that define them.
        if (skipped(relative)) continue;
        // A plain text search: a mention in a comment counts as a use.
        const bool usesWriter = text.find("writeWholeFile(") != std::string::npos ||
                                text.find("WholeFileWriter") != std::string::npos ||
                                text.find("CSafeSave ") != std::string::npos;
        if (usesWriter && relative.filename() != "CSafeSave.h") {
            EXPECT_TRUE(listed.count(relative.generic_string()))
                << relative.generic_string() << " writes files through the whole-file writer: add it to "
                << "platform/files/tests/user-file-writers.txt";
        }
    }
    // Compared only after the walk, when the set of defined cases is complete.
    for (const std::string& c : cases) {
        EXPECT_TRUE(defined.count(c)) << "no TEST(UserFileWriter, " << c << ") in the tests";
    }
}

}  // namespace
