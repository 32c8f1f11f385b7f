#include "StringTable.h"

#include <cstdio>
#include <gtest/gtest.h>

#include <fstream>

using zel::StringTable;

TEST(StringTable, ProgramReadsItsOwnTableFromItsFile) {
    auto t = StringTable::loadFromFile(zel::programFile());
    ASSERT_TRUE(t);
    EXPECT_EQ(t->find(102).value_or("?"), "&Capture");
    EXPECT_EQ(t->find(1011).value_or("?"), "File '%' already exists.");
    EXPECT_EQ(t->find(300).value_or("?"), "Line one\r\nLine two");
    EXPECT_EQ(t->find(5).value_or("?"), "");          // present, empty
    EXPECT_FALSE(t->find(7000));
}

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
    std::ofstream(path) << "hello";
    EXPECT_FALSE(StringTable::loadFromFile(path));
    std::remove(path.c_str());
}

TEST(StringTable, SectionParsingChecksEveryLength) {
    std::string good = StringTable::encode({{1, "one"}, {2, "two"}});
    // Two blobs with padding between them (tables of linked-together parts).
    std::string two = good + std::string(7, '\0') + StringTable::encode({{3, "three"}});
    auto t = StringTable::parseSection(two);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->size(), 3u);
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
            ADD_FAILURE() << c.text;
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
        }
    }
    auto m = zel::parseStringTableText("# c\n\n  7\tTab\\tand \\\"q\\\" \\\\\n-3 neg\n");
    EXPECT_EQ(m.at(7), "Tab\tand \"q\" \\");
    EXPECT_EQ(m.at(-3), "neg");
}

TEST(StringTable, Utf8CutsCountCharacters) {
    EXPECT_EQ(zel::utf8Left("aébc", 2), "aé");
    EXPECT_EQ(zel::utf8Length("aébc"), 4u);
    EXPECT_EQ(zel::utf8Left("ab", 5), "ab");
}
