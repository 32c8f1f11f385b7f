/*
 * Checks tables that map numeric ids to texts, from the bytes inside a program file up to the
 * lookup of a single text. loadFromFile finds the table in a section of an ELF file, while encode
 * and parseSection are tested on bytes in memory, without a file. A file or section that cannot be
 * read gives no table, whereas errors in the text form are thrown with their line number. The last
 * test covers cutting UTF-8 text by characters.
 */
#include "StringTable.h"

#include <cstdio>
#include <gtest/gtest.h>

#include <elf.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

using zel::StringTable;

TEST(StringTable, ProgramReadsItsOwnTableFromItsFile) {
    auto t = StringTable::loadFromFile(zel::programFile());
    ASSERT_TRUE(t);
    // The "?" stands in for a missing id, so a lost entry cannot be mistaken for one whose text is
    // empty, such as id 5 below.
    EXPECT_EQ(t->find(102).value_or("?"), "&Capture");
    EXPECT_EQ(t->find(1011).value_or("?"), "File '%' already exists.");
    EXPECT_EQ(t->find(300).value_or("?"), "Line one\r\nLine two");
    EXPECT_EQ(t->find(5).value_or("?"), "");          // present, empty
    EXPECT_FALSE(t->find(7000));
}

// Id 102 is in both binaries with different texts, 7000 only in this one and 1011 only in the
// program itself, so a mix-up of the two tables would show.
TEST(StringTable, SecondBinaryGivesItsOwnTexts) {
    auto t = StringTable::loadFromFile(OTHER_MODULE);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->find(102).value_or("?"), "&Aufnahme");
    EXPECT_EQ(t->find(7000).value_or("?"), "Other module text");
    EXPECT_FALSE(t->find(1011));
}

TEST(StringTable, FilesThatAreNotProgramsGiveNoTable) {
    EXPECT_FALSE(StringTable::loadFromFile("/nonexistent/file"));
    std::string path = ::testing::TempDir() + "/not-elf.txt";
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the load.
    std::ofstream(path) << "hello";
    EXPECT_FALSE(StringTable::loadFromFile(path));
    std::remove(path.c_str());
}

// A program file whose headers were damaged or cut short gives no table (never a read outside
// it, never a crash); one without section headers gives an empty table; the table of an intact
// copy is the library's own.
TEST(StringTable, DamagedProgramFilesGiveNoTable) {
    std::ifstream in(OTHER_MODULE, std::ios::binary);
    const std::string intact((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(intact.size(), sizeof(Elf64_Ehdr));
    Elf64_Ehdr eh;
    std::memcpy(&eh, intact.data(), sizeof eh);
    // The offsets below are worked out as index times sizeof(Elf64_Shdr), which is right only if
    // the file uses the same entry size.
    ASSERT_EQ(eh.e_shentsize, sizeof(Elf64_Shdr));
    // The header of the table's section.
    const auto header = [&](const std::string& file, unsigned i) {
        Elf64_Shdr sh;
        std::memcpy(&sh, file.data() + eh.e_shoff + i * sizeof(Elf64_Shdr), sizeof sh);
        return sh;
    };
    const Elf64_Shdr names = header(intact, eh.e_shstrndx);
    // Section 0 is reserved in ELF files, so 0 can stand for "not found" here.
    unsigned table = 0;
    for (unsigned i = 0; i < eh.e_shnum; ++i)
        if (std::strcmp(intact.data() + names.sh_offset + header(intact, i).sh_name, ".zel_strings") == 0) table = i;
    ASSERT_NE(table, 0u);
    const Elf64_Shdr tableHeader = header(intact, table);
    // Reads one section header, lets the case change it and writes it back in place. The offset
    // comes from the intact file header, so the copy must still have its full length.
    const auto setSection = [&](std::string& file, unsigned i, const std::function<void(Elf64_Shdr&)>& change) {
        Elf64_Shdr sh = header(file, i);
        change(sh);
        std::memcpy(file.data() + eh.e_shoff + i * sizeof(Elf64_Shdr), &sh, sizeof sh);
    };
    // Starts from the intact header each time, so a second call on the same copy would undo the
    // first.
    const auto setFileHeader = [&](std::string& file, const std::function<void(Elf64_Ehdr&)>& change) {
        Elf64_Ehdr h = eh;
        change(h);
        std::memcpy(file.data(), &h, sizeof h);
    };
    const uint64_t beyond = intact.size() + 1;
    // The huge values test for overflow as well as range: an offset of 2^64-9 plus one 64-byte
    // header wraps round to 55, which would look like a place inside the file.
    const struct {
        const char* what;
        std::function<void(std::string&)> damage;
        int entries;  // -1: no table
    } cases[] = {
        {"intact", [](std::string&) {}, 2},
        {"cut inside the file header", [](std::string& f) { f.resize(sizeof(Elf64_Ehdr) / 2); }, -1},
        {"cut inside the section headers", [&](std::string& f) { f.resize(eh.e_shoff + sizeof(Elf64_Shdr) / 2); }, -1},
        {"cut inside the table", [&](std::string& f) { f.resize(tableHeader.sh_offset + tableHeader.sh_size / 2); }, -1},
        {"section headers beyond the end", [&](std::string& f) { setFileHeader(f, [&](Elf64_Ehdr& h) { h.e_shoff = beyond; }); }, -1},
        {"section headers at the largest offset",
         [&](std::string& f) { setFileHeader(f, [](Elf64_Ehdr& h) { h.e_shoff = ~uint64_t(0) - 8; }); }, -1},
        {"section names beyond the end",
         [&](std::string& f) { setSection(f, eh.e_shstrndx, [&](Elf64_Shdr& sh) { sh.sh_offset = beyond; }); }, -1},
        {"section names longer than the file",
         [&](std::string& f) { setSection(f, eh.e_shstrndx, [](Elf64_Shdr& sh) { sh.sh_size = ~uint64_t(0); }); }, -1},
        {"section-name index past the headers",
         [&](std::string& f) { setFileHeader(f, [&](Elf64_Ehdr& h) { h.e_shstrndx = h.e_shnum; }); }, -1},
        {"table beyond the end", [&](std::string& f) { setSection(f, table, [&](Elf64_Shdr& sh) { sh.sh_offset = beyond; }); }, -1},
        {"table longer than the file",
         [&](std::string& f) { setSection(f, table, [](Elf64_Shdr& sh) { sh.sh_size = ~uint64_t(0) - 4; }); }, -1},
        {"no section headers", [&](std::string& f) { setFileHeader(f, [](Elf64_Ehdr& h) { h.e_shnum = 0; }); }, 0},
        {"a 32-bit class", [](std::string& f) { f[EI_CLASS] = ELFCLASS32; }, -1},
    };
    // The process id keeps test runs that go on at the same time from overwriting each other's
    // file.
    const std::string path = ::testing::TempDir() + "/damaged-" + std::to_string(::getpid()) + ".so";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string file = intact;
        c.damage(file);
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(file.data(), std::streamsize(file.size()));
        const auto t = StringTable::loadFromFile(path);
        if (c.entries < 0) {
            EXPECT_FALSE(t);
        } else {
            ASSERT_TRUE(t);
            // Only empty or not empty is compared, so the 2 of the intact case means at least one
            // entry.
            EXPECT_EQ(int(t->size()) >= 1, c.entries > 0);
            if (c.entries > 0) EXPECT_EQ(t->find(7000).value_or("?"), "Other module text");
        }
    }
    std::remove(path.c_str());
    // A folder is no program file.
    EXPECT_FALSE(StringTable::loadFromFile(::testing::TempDir()));
}

TEST(StringTable, SectionParsingChecksEveryLength) {
    std::string good = StringTable::encode({{1, "one"}, {2, "two"}});
    // Two blobs with padding between them (tables of linked-together parts).
    std::string two = good + std::string(7, '\0') + StringTable::encode({{3, "three"}});
    auto t = StringTable::parseSection(two);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->size(), 3u);
    // This tries each shorter, non-empty beginning of the blob, so a cut inside a length, an id or
    // a text must be noticed.
    for (size_t cut = 1; cut < good.size(); ++cut)
        EXPECT_FALSE(StringTable::parseSection(good.substr(0, cut))) << cut;
    std::string huge = good;
    huge[8] = '\xFF';  // count far beyond the bytes held
    EXPECT_FALSE(StringTable::parseSection(huge));
}

TEST(StringTable, TextFormErrorsNameTheLine) {
    struct Case { const char* text; const char* error; };
    const Case cases[] = {
        {"12 ok\nabc\n", "line 2"},
        {"12 ok\n12 again\n", "line 2"},
        {"12x\n", "line 1"},
        {"99999999999 big\n", "line 1"},
    };
    for (const auto& c : cases) {
        try {
            zel::parseStringTableText(c.text);
            // Reached only if the parser accepted the bad text, since a throw goes straight to the
            // handler.
            ADD_FAILURE() << c.text;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
    // Covers a comment, an empty line, leading blanks, a tab after the id and a negative id. In
    // the text itself, backslash-t becomes a tab, and an escaped quote or backslash becomes the
    // plain character.
    auto m = zel::parseStringTableText("# c\n\n  7\tTab\\tand \\\"q\\\" \\\\\n-3 neg\n");
    EXPECT_EQ(m.at(7), "Tab\tand \"q\" \\");
    EXPECT_EQ(m.at(-3), "neg");
}

TEST(StringTable, Utf8CutsCountCharacters) {
    // The é takes two bytes, so two characters are three bytes here; a cut by bytes would split
    // it.
    EXPECT_EQ(zel::utf8Left("aébc", 2), "aé");
    EXPECT_EQ(zel::utf8Length("aébc"), 4u);
    EXPECT_EQ(zel::utf8Left("ab", 5), "ab");
}
