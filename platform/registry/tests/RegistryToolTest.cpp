// The zelreg tool, run as a real process against a real store: export, import, repair.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "registry/RegExport.h"
#include "registry/RegImport.h"
#include "registry/RegKey.h"
#include "registry/Registry.h"
#include "RefusedStores.h"
#include "testing/CtestEnvironment.h"

namespace fs = std::filesystem;
using namespace zel;

extern char** environ;

namespace {

std::string ReadFile(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class RegistryTool : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "zelregtoolXXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        db_ = dir_ + "/registry.db";
        ASSERT_EQ(Registry::Open(db_, reg_), ERROR_SUCCESS);
        tool_ = zel::testing::buildDir() + "/bin/zelreg";
        ASSERT_TRUE(fs::exists(tool_)) << tool_;
    }
    void TearDown() override {
        reg_.reset();
        fs::remove_all(dir_);
    }

    // Runs zelreg on this store with `in` as standard input; returns its exit status.
    int Run(std::vector<std::string> args, const std::string& in = "") {
        std::string inPath = dir_ + "/stdin", outPath = dir_ + "/stdout", errPath = dir_ + "/stderr";
        std::ofstream(inPath, std::ios::binary) << in;
        if (named_)
            args.insert(args.begin(), {tool_, "--registry", db_});
        else
            args.insert(args.begin(), tool_);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, inPath.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&fa, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid;
        int rc = posix_spawn(&pid, tool_.c_str(), &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        EXPECT_EQ(rc, 0);
        int status = 0;
        waitpid(pid, &status, 0);
        out_ = ReadFile(outPath);
        err_ = ReadFile(errPath);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    RegKey Root(RegRoot r = HKEY_CURRENT_USER) { return RegKey::Root(reg_, r); }

    // Every value below `path`, as "subpath|name" -> value, for comparisons.
    std::map<std::string, RegValue> Snapshot(const std::string& path) {
        std::map<std::string, RegValue> out;
        RegKey k;
        if (k.Open(Root(), path) != ERROR_SUCCESS) return out;
        Collect(k, "", out);
        return out;
    }
    void Collect(RegKey& k, const std::string& prefix, std::map<std::string, RegValue>& out) {
        std::string name;
        RegValue v;
        for (uint32_t i = 0; k.EnumValue(i, name, nullptr, &v) == ERROR_SUCCESS; ++i) out[prefix + "|" + name] = v;
        out[prefix + "|<key>"] = RegValue{};
        std::vector<std::string> subs;
        for (uint32_t i = 0; k.EnumKey(i, name) == ERROR_SUCCESS; ++i) subs.push_back(name);
        for (const auto& s : subs) {
            RegKey sub;
            ASSERT_EQ(sub.Open(k, s), ERROR_SUCCESS);
            Collect(sub, prefix + "\\" + s, out);
        }
    }

    std::string dir_, db_, tool_, out_, err_;
    bool named_ = true;  // the store named with --registry (else the default, $ZEL_REGISTRY)
    std::shared_ptr<Registry> reg_;
};

TEST_F(RegistryTool, ExportThenImportGivesTheSameKeyBack) {
    RegKey k, sub, deep;
    ASSERT_EQ(k.Create(Root(), "Software\\Vellmar\\Framewick\\1.5"), ERROR_SUCCESS);
    ASSERT_EQ(sub.Create(k, "Configs\\Default"), ERROR_SUCCESS);
    ASSERT_EQ(deep.Create(k, "Models"), ERROR_SUCCESS);
    RegKey empty;
    ASSERT_EQ(empty.Create(k, "Empty Key ]["), ERROR_SUCCESS);
    const std::vector<std::pair<std::string, RegValue>> values = {
        {"", RegValue::String("unnamed")},
        {"CurrentConfiguration", RegValue::String("Default")},
        {"Quote \"and\" back\\slash", RegValue::String("C:\\Pictures\\ \"x\"")},
        {"Ünïcødé", RegValue::String("Grüße, 日本")},
        {"Tab\tand\nnewline", RegValue::String("line1\r\nline2\t")},
        {"Empty", RegValue::String("")},
        {"Expand", RegValue::String("$HOME/Pictures", REG_EXPAND_SZ)},
        {"Multi", RegValue::MultiString({"one", "two", "thrée"})},
        {"MultiEmpty", RegValue::MultiString({})},
        {"DWord", RegValue::DWord(0xDEADBEEF)},
        {"Binary", RegValue::Binary(std::vector<uint8_t>(60, 0xA5))},
        {"NoBytes", RegValue::Binary({})},
        // Data without an exact readable form still comes back byte for byte.
        {"SzNoNul", RegValue{REG_SZ, {'a', 'b'}}},
        {"SzTwoNul", RegValue{REG_SZ, {'a', 0, 0}}},
        {"SzBadUtf8", RegValue{REG_SZ, {0xC3, 0x28, 0}}},
        {"SzZeroBytes", RegValue{REG_SZ, {}}},
        {"MultiOdd", RegValue{REG_MULTI_SZ, {'a', 0}}},
        {"DWordShort", RegValue{REG_DWORD, {1, 2, 3}}},
        {"OtherType", RegValue{0x20, {9, 8, 7}}},
        {"BigEndian", RegValue{REG_DWORD_BIG_ENDIAN, {0, 0, 0, 1}}},
    };
    for (const auto& [n, v] : values) ASSERT_EQ(k.SetValue(n, v), ERROR_SUCCESS) << n;
    ASSERT_EQ(sub.SetDWord("Quality", 3), ERROR_SUCCESS);
    ASSERT_EQ(deep.SetString("Kor 2000", "KorV33.Gorwin"), ERROR_SUCCESS);
    const auto before = Snapshot("Software\\Vellmar");

    const std::string file = dir_ + "/export.txt";
    ASSERT_EQ(Run({"export", "HKCU\\software\\vellmar", file}), 0) << err_;
    const std::string text = ReadFile(file);
    EXPECT_EQ(text.rfind("Vellmar Registry Export 1.0\n", 0), 0u);
    EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Vellmar\\Framewick\\1.5]\n"), std::string::npos);
    EXPECT_NE(text.find("\"CurrentConfiguration\"=\"Default\"\n"), std::string::npos);
    EXPECT_NE(text.find("\"DWord\"=dword:deadbeef\n"), std::string::npos);
    EXPECT_NE(text.find("\"Expand\"=expand:\"$HOME/Pictures\"\n"), std::string::npos);
    EXPECT_NE(text.find("\"Multi\"=multi:\"one\",\"two\",\"thrée\"\n"), std::string::npos);
    EXPECT_NE(text.find("\"Tab\\x09and\\x0anewline\"="), std::string::npos);
    EXPECT_NE(text.find("@=\"unnamed\"\n"), std::string::npos);
    EXPECT_NE(text.find("\"SzNoNul\"=hex(1):61,62\n"), std::string::npos);

    ASSERT_EQ(Root().DeleteTree("Software\\Vellmar"), ERROR_SUCCESS);
    EXPECT_TRUE(Snapshot("Software\\Vellmar").empty());
    ASSERT_EQ(Run({"import", file}), 0) << err_;
    EXPECT_EQ(Snapshot("Software\\Vellmar"), before);

    // Exported again: the same text; through standard input and output as well.
    ASSERT_EQ(Run({"export", "HKEY_CURRENT_USER\\Software\\Vellmar"}), 0) << err_;
    EXPECT_EQ(out_, text);
    ASSERT_EQ(Root().DeleteTree("Software\\Vellmar"), ERROR_SUCCESS);
    ASSERT_EQ(Run({"import"}, text), 0) << err_;
    EXPECT_EQ(Snapshot("Software\\Vellmar"), before);

    // Values order survives too (a settings collection loads in this order).
    RegKey back;
    ASSERT_EQ(back.Open(Root(), "Software\\Vellmar\\Framewick\\1.5"), ERROR_SUCCESS);
    std::string name;
    for (uint32_t i = 0; i < values.size(); ++i) {
        ASSERT_EQ(back.EnumValue(i, name), ERROR_SUCCESS);
        EXPECT_EQ(name, values[i].first);
    }
}

// Values larger than the pieces an export reads (64 KB) are written in pieces: their text is
// the same form a small one gets (readable where the data is exactly a text, a multi-string's
// texts, else hex), whatever falls on the border of two pieces (a character of several bytes,
// a NUL, a bad byte), and the import gives every byte back.
TEST_F(RegistryTool, LargeValuesAreExportedInPiecesAndComeBackTheSame) {
    constexpr size_t kPiece = 64 * 1024;
    auto text = [](size_t n, const std::string& unit) {
        std::string t;
        while (t.size() < n) t += unit;
        return t;
    };
    // "é" (2 bytes) from an odd offset: one falls across the border of the first two pieces.
    const std::string accents = "x" + text(200000, "é");
    std::string badAtBorder = text(kPiece - 1, "a") + "\xC3" + "bc";
    std::string nulAtBorder = text(kPiece, "a") + std::string(1, '\0') + "tail";
    std::vector<uint8_t> binary(150001);
    for (size_t i = 0; i < binary.size(); ++i) binary[i] = uint8_t(i * 7 + i / 251);
    RegValue emptyInside = RegValue::MultiString({text(kPiece - 1, "m"), "n"});
    emptyInside.data.insert(emptyInside.data.begin() + kPiece, 0);  // two NULs on the border
    struct Case {
        const char* name;
        RegValue value;
        const char* form;  // how its text begins after "name="
    } cases[] = {
        {"Accents", RegValue::String(accents), "\"x\xC3\xA9"},
        {"Escapes", RegValue::String(text(150000, "q\"\\\t"), REG_EXPAND_SZ), "expand:\"q\\\"\\\\\\x09"},
        {"BadUtf8AtBorder", RegValue::String(badAtBorder), "hex(1):61,61"},
        {"NulAtBorder", RegValue::String(nulAtBorder), "hex(1):61,61"},
        {"Multi", RegValue::MultiString({text(kPiece - 1, "a"), text(70000, "ü"), "c"}), "multi:\"aaa"},
        {"MultiEmptyInside", emptyInside, "hex(7):6d,6d"},
        {"Binary", RegValue::Binary(binary), "hex:00,07,0e"},
    };
    RegKey k;
    ASSERT_EQ(k.Create(Root(), "Software\\Large"), ERROR_SUCCESS);
    for (const Case& c : cases) ASSERT_EQ(k.SetValue(c.name, c.value), ERROR_SUCCESS) << c.name;
    const auto before = Snapshot("Software\\Large");
    const std::string file = dir_ + "/large.txt";
    ASSERT_EQ(Run({"export", "HKEY_CURRENT_USER\\Software\\Large", file}), 0) << err_;
    const std::string exported = ReadFile(file);
    for (const Case& c : cases)
        EXPECT_NE(exported.find("\n\"" + std::string(c.name) + "\"=" + c.form), std::string::npos) << c.name;
    // The small form of each value is the same text, whole.
    for (const Case& c : cases) {
        const std::string line = "\"" + std::string(c.name) + "\"=" + RegExport::FormatValue(c.value.type, c.value.data) + "\n";
        EXPECT_NE(exported.find(line), std::string::npos) << c.name;
    }
    ASSERT_EQ(Root().DeleteTree("Software\\Large"), ERROR_SUCCESS);
    ASSERT_EQ(Run({"import", file}), 0) << err_;
    EXPECT_TRUE(Snapshot("Software\\Large") == before) << "a value came back changed";
}

TEST_F(RegistryTool, RepairsWithDeletionsAndHandEdits) {
    RegKey k;
    ASSERT_EQ(k.Create(Root(HKEY_LOCAL_MACHINE), "Software\\Fix\\Old"), ERROR_SUCCESS);
    ASSERT_EQ(k.SetString("Broken", "x"), ERROR_SUCCESS);
    RegKey fix;
    ASSERT_EQ(fix.Open(Root(HKEY_LOCAL_MACHINE), "Software\\Fix", KEY_ALL_ACCESS), ERROR_SUCCESS);
    ASSERT_EQ(fix.SetString("Keep", "old"), ERROR_SUCCESS);
    ASSERT_EQ(fix.SetString("Drop", "x"), ERROR_SUCCESS);
    const std::string text =
        "\xEF\xBB\xBFVellmar Registry Export 1.0\r\n"
        "; a hand-made repair\r\n"
        "[-HKLM\\Software\\Fix\\Old]\r\n"
        "[-HKLM\\Software\\Fix\\NeverWasThere]\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Fix]\r\n"
        "\"Keep\" = \"new \\x41\"\r\n"
        "\"Drop\"=-\r\n"
        "\"NotThere\"=-\r\n"
        "\"Short\"=dword:2a\r\n"
        "\"Wrapped\"=hex:01,02,\\\r\n"
        "    03,04\r\n";
    ASSERT_EQ(Run({"import"}, text), 0) << err_;
    std::string s;
    EXPECT_EQ(fix.GetString("Keep", s), ERROR_SUCCESS);
    EXPECT_EQ(s, "new A");
    EXPECT_EQ(fix.GetString("Drop", s), ERROR_FILE_NOT_FOUND);
    uint32_t dw;
    EXPECT_EQ(fix.GetDWord("Short", dw), ERROR_SUCCESS);
    EXPECT_EQ(dw, 42u);
    RegValue w;
    ASSERT_EQ(fix.QueryValue("Wrapped", w), ERROR_SUCCESS);
    EXPECT_EQ(w, RegValue::Binary({1, 2, 3, 4}));
    RegKey gone;
    EXPECT_EQ(gone.Open(Root(HKEY_LOCAL_MACHINE), "Software\\Fix\\Old"), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTool, BadTextChangesNothing) {
    RegKey k;
    ASSERT_EQ(k.Create(Root(), "T"), ERROR_SUCCESS);
    ASSERT_EQ(k.SetString("v", "original"), ERROR_SUCCESS);
    const std::string head = "Vellmar Registry Export 1.0\n[HKEY_CURRENT_USER\\T]\n\"v\"=\"changed\"\n";
    struct Case {
        std::string text;
        std::string message;
    } cases[] = {
        {"", "line 0"},
        {"Some Other Format 5.00\n", "line 1: the first line"},
        {head + "\"w\"=\"unterminated\n", "line 4: a quoted text has no closing quote"},
        {head + "\"w\"=dword:123456789\n", "line 4: dword:"},
        {head + "\"w\"=hex:1,zz\n", "line 4: bad hex byte list"},
        {head + "\"w\"=hex(1x):00\n", "line 4: expected hex(type):"},
        {head + "\"w\"=\"a\" trailing\n", "line 4: unexpected text after the value"},
        {head + "\"w\"=\"bad \\q escape\"\n", "line 4: unknown escape"},
        {head + "\"w\"=\"\\xc3\"\n", "line 4: a quoted text is not valid UTF-8"},
        {head + "[HKEY_NOWHERE\\X]\n", "line 4: unknown hive"},
        {head + "[HKEY_CURRENT_USER\\A\\\\B]\n", "line 4: bad key path"},
        {head + "[HKEY_CURRENT_USER\\T\n", "line 4: a key line must end with ]"},
        {head + "[-HKEY_CURRENT_USER]\n", "line 4: a hive cannot be deleted"},
        {head + "[-HKEY_CURRENT_USER\\Z]\n\"x\"=\"y\"\n", "line 5: a value line outside of a [key]"},
        {head + "\"w\"=multi:\"a\",\n", "line 4: a text must follow ,"},
        {head + "\"w\"=multi:\"\"\n", "line 4: a multi-string part"},
        {head + "garbage\n", "line 4: expected [key]"},
        {"Vellmar Registry Export 1.0\n\"x\"=\"y\"\n", "line 2: a value line outside"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Run({"import"}, c.text), 1) << c.text;
        EXPECT_NE(err_.find(c.message), std::string::npos) << c.text << " -> " << err_;
        EXPECT_NE(err_.find("nothing was changed"), std::string::npos) << err_;
        std::string s;
        EXPECT_EQ(k.GetString("v", s), ERROR_SUCCESS);
        EXPECT_EQ(s, "original") << c.text;
    }

    // A refusal by the store half-way through also changes nothing.
    RegKey locked;
    ASSERT_EQ(locked.Create(Root(), "Locked"), ERROR_SUCCESS);
    ASSERT_EQ(Run({"readonly", "HKCU\\Locked", "on"}), 0) << err_;
    EXPECT_EQ(Run({"import"}, head + "[HKEY_CURRENT_USER\\Locked]\n\"x\"=\"y\"\n"), 1);
    EXPECT_NE(err_.find("line 4: cannot create the key: Access is denied."), std::string::npos) << err_;
    std::string s;
    EXPECT_EQ(k.GetString("v", s), ERROR_SUCCESS);
    EXPECT_EQ(s, "original");
    ASSERT_EQ(Run({"readonly", "HKCU\\Locked", "off"}), 0) << err_;
    EXPECT_EQ(Run({"import"}, head + "[HKEY_CURRENT_USER\\Locked]\n\"x\"=\"y\"\n"), 0) << err_;
    EXPECT_EQ(k.GetString("v", s), ERROR_SUCCESS);
    EXPECT_EQ(s, "changed");

    // Other usage errors.
    EXPECT_EQ(Run({"export", "HKCU\\Missing"}), 1);
    EXPECT_NE(err_.find("cannot open HKCU\\Missing"), std::string::npos) << err_;
    EXPECT_EQ(Run({"export", "HKEY_BOGUS\\X"}), 1);
    EXPECT_EQ(Run({"import", dir_ + "/no-such-file"}), 1);
    EXPECT_EQ(Run({"frobnicate"}), 2);
    EXPECT_EQ(Run({"readonly", "HKCU\\Missing", "on"}), 1);
}

// A key without a name leads back to its parent: export refuses the store instead of walking
// it for ever, both inside a store that was opened before the key appeared and from the tool,
// which refuses such a store at opening and leaves it as it is.
TEST_F(RegistryTool, KeyWithoutANameIsDamageNotAnEndlessWalk) {
    RegKey k;
    ASSERT_EQ(k.Create(Root(), "Software\\Loop\\Inner"), ERROR_SUCCESS);
    ASSERT_EQ(k.SetDWord("v", 1), ERROR_SUCCESS);
    storetest::RawSql(db_, "INSERT INTO keys(parent, name, folded) SELECT id, '', '' FROM keys WHERE name = 'Loop';");
    std::string text, error;
    EXPECT_EQ(RegExport::Write(reg_, "HKEY_CURRENT_USER\\Software", text, error), ERROR_REGISTRY_CORRUPT);
    EXPECT_NE(error.find("the store is damaged: a key below HKEY_CURRENT_USER\\Software\\Loop has an empty or invalid name"),
              std::string::npos)
        << error;
    EXPECT_EQ(text, "");

    k.Close();
    reg_.reset();  // the last connection: the journal is folded in (and the empty journals stay)
    std::map<std::string, std::string> before;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        if (fs::exists(db_ + suffix)) before[suffix] = ReadFile(db_ + suffix);
    EXPECT_EQ(Run({"export", "HKEY_CURRENT_USER\\Software"}), 1);
    EXPECT_NE(err_.find("it is damaged: a key has an empty or invalid name"), std::string::npos) << err_;
    EXPECT_NE(err_.find(db_), std::string::npos) << err_;
    EXPECT_EQ(out_, "");
    // The store and its journals as they were, byte for byte, and nothing made beside them.
    std::map<std::string, std::string> after;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        if (fs::exists(db_ + suffix)) after[suffix] = ReadFile(db_ + suffix);
    EXPECT_EQ(after, before);
}

// A deep store is exported whole: the walk keeps its place in a list of its own, not on the
// call stack.
TEST_F(RegistryTool, DeepStoreIsExportedWhole) {
    RegKey top;
    ASSERT_EQ(top.Create(Root(), "Deep"), ERROR_SUCCESS);
    storetest::RawSql(db_,
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                      "INSERT INTO keys(id, parent, name, folded) SELECT 1000000 + i, "
                      "CASE i WHEN 1 THEN (SELECT id FROM keys WHERE name = 'Deep') ELSE 1000000 + i - 1 END, "
                      "'k', 'k' FROM n;");
    std::string text, error;
    ASSERT_EQ(RegExport::Write(reg_, "HKEY_CURRENT_USER\\Deep", text, error), ERROR_SUCCESS) << error;
    std::string deepest = "[HKEY_CURRENT_USER\\Deep";
    for (int i = 0; i < 3000; ++i) deepest += "\\k";
    EXPECT_NE(text.find(deepest + "]\n"), std::string::npos);
}

TEST(RegistryText, FormsOfValues) {
    struct Case {
        RegValue v;
        std::string text;
    } cases[] = {
        {RegValue::String("a\"b\\c"), "\"a\\\"b\\\\c\""},
        {RegValue::String("x", REG_EXPAND_SZ), "expand:\"x\""},
        {RegValue::MultiString({"a", "b"}), "multi:\"a\",\"b\""},
        {RegValue::MultiString({}), "multi:"},
        {RegValue{REG_MULTI_SZ, {}}, "hex(7):"},
        {RegValue::DWord(42), "dword:0000002a"},
        {RegValue::Binary({0, 255}), "hex:00,ff"},
        {RegValue{0xB, {1}}, "hex(b):01"},
    };
    for (const auto& c : cases) EXPECT_EQ(RegExport::FormatValue(c.v.type, c.v.data), c.text);
    std::vector<uint8_t> many(30, 1);
    EXPECT_EQ(RegExport::FormatValue(REG_BINARY, many),
              "hex:01,01,01,01,01,01,01,01,01,01,01,01,01,01,01,01,01,01,01,01,01,01,01,01,01,\\\n"
              "  01,01,01,01,01");
}

}  // namespace

namespace {

// An import file whose name stands for no file ends at once with its reason and imports
// nothing: a named pipe nobody writes to (a plain open waits for ever), /dev/zero (a plain
// read never ends) and a folder.
TEST_F(RegistryTool, ImportOfANamedPipeADeviceOrAFolderEndsAtOnceWithItsReason) {
    const std::string fifo = dir_ + "/pipe.reg", zero = dir_ + "/zero.reg", folder = dir_ + "/folder.reg";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
    fs::create_directory(folder);
    const auto before = Snapshot("Software");
    struct Case {
        std::string path;
        const char* reason;
    };
    for (const Case& c : {Case{fifo, "it is a named pipe, not a file"}, Case{zero, "it is a device, not a file"},
                          Case{folder, "it is a folder, not a file"}}) {
        EXPECT_EQ(Run({"import", c.path}), 1) << c.path;
        EXPECT_EQ(err_, "zelreg: cannot read " + c.path + ": " + c.reason + "\n");
    }
    EXPECT_EQ(Snapshot("Software"), before);
}

// Standard input is read in pieces up to the 64 MB limit of an import file, before the store
// is opened: one byte more is refused and no store is made; an endless stream ends there too.
TEST_F(RegistryTool, ImportOfMoreThan64MBOnStandardInputIsRefusedBeforeAnyStoreIsMade) {
    db_ = dir_ + "/fresh.db";
    std::string text = "REGEDIT4\r\n";
    text.resize((std::size_t(64) << 20) + 1, ';');
    EXPECT_EQ(Run({"import"}, text), 1);
    EXPECT_EQ(err_, "zelreg: cannot read the standard input: it is larger than 64 MB\n");
    EXPECT_FALSE(fs::exists(db_));
    text.clear();
    text.shrink_to_fit();

    // A producer that never stops (as /dev/zero): zelreg ends, the producer's pipe breaks.
    int in[2], errPipe[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(errPipe), 0);
    std::vector<std::string> args = {tool_, "--registry", db_, "import", "-"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, errPipe[1], 2);
    posix_spawn_file_actions_addclose(&fa, in[1]);
    posix_spawn_file_actions_addclose(&fa, errPipe[0]);
    pid_t pid;
    ASSERT_EQ(posix_spawn(&pid, tool_.c_str(), &fa, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(errPipe[1]);
    std::signal(SIGPIPE, SIG_IGN);
    const std::string zeros(1 << 20, '\0');
    std::uint64_t fed = 0;
    for (;;) {
        const ssize_t n = ::write(in[1], zeros.data(), zeros.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        fed += static_cast<std::uint64_t>(n);
        ASSERT_LT(fed, std::uint64_t(1) << 30) << "zelreg read on past its limit";
    }
    EXPECT_EQ(errno, EPIPE);
    ::close(in[1]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    char buf[256] = {};
    EXPECT_GT(::read(errPipe[0], buf, sizeof buf - 1), 0);
    ::close(errPipe[0]);
    EXPECT_EQ(std::string(buf), "zelreg: cannot read the standard input: it is larger than 64 MB\n");
    EXPECT_FALSE(fs::exists(db_));
}

// A text that import refuses is refused before any store is opened: where there was none,
// none is made (nor its folder), as for input that is too large.
TEST_F(RegistryTool, RefusedImportTextMakesNoStore) {
    db_ = dir_ + "/fresh/registry.db";
    const std::string file = dir_ + "/bad.reg";
    std::ofstream(file) << "Vellmar Registry Export 1.0\n[HKEY_CURRENT_USER\\T]\ngarbage\n";
    struct Case {
        std::vector<std::string> args;
        std::string input;
        std::string message;
    } cases[] = {
        {{"import"}, "", "zelreg: line 0: the text is empty; expected \"Vellmar Registry Export 1.0\"; nothing was changed\n"},
        {{"import", "-"}, "Some Other Format 5.00\n",
         "zelreg: line 1: the first line must be \"Vellmar Registry Export 1.0\"; nothing was changed\n"},
        {{"import", file}, "", "zelreg: " + file + ": line 3: expected [key] or \"name\"=value; nothing was changed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(Run(c.args, c.input), 1);
        EXPECT_EQ(err_, c.message);
        EXPECT_FALSE(fs::exists(dir_ + "/fresh")) << "a store was made for a refused text";
    }
    // A good text makes the store.
    EXPECT_EQ(Run({"import"}, "Vellmar Registry Export 1.0\n[HKEY_CURRENT_USER\\T]\n\"v\"=\"w\"\n"), 0) << err_;
    EXPECT_TRUE(fs::exists(db_));
}

// A journal (-wal, -shm or -journal) that is a second name of the user's own file would have
// the store's pages written into that file and the file made private: the store is refused
// with the journal named and what to do, and the file keeps its bytes and mode. The store
// itself may have a second name (a hard-link backup is the same store): it opens, and a
// change made through one name is there through the other.
TEST_F(RegistryTool, AJournalThatIsASecondNameOfAUsersFileIsRefused) {
    reg_.reset();
    const std::string text =
        "Vellmar Registry Export 1.0\n[HKEY_CURRENT_USER\\Software\\Probe]\n\"Secret\"=\"imported\"\n";
    const std::string thesis = dir_ + "/thesis.txt";
    for (const char* suffix : {"-wal", "-shm", "-journal"}) {
        SCOPED_TRACE(suffix);
        for (const char* s : {"-wal", "-shm", "-journal"}) fs::remove(db_ + s);
        fs::remove(thesis);
        storetest::LinkUsersFile(db_, suffix);
        const std::string words = ReadFile(thesis);
        EXPECT_EQ(Run({"import"}, text), 1);
        EXPECT_EQ(err_, "zelreg: cannot open the registry " + db_ + ": its journal registry.db" + suffix +
                            " is a file with a second name (a hard link); remove its other name or move it away; "
                            "nothing in it was changed\n");
        EXPECT_EQ(ReadFile(thesis), words);
        struct stat st {};
        ASSERT_EQ(::stat(thesis.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0644u);
        EXPECT_EQ(st.st_nlink, 2u);
        fs::remove(db_ + suffix);
    }

    const std::string backup = dir_ + "/backup.db";
    ASSERT_EQ(::link(db_.c_str(), backup.c_str()), 0);
    EXPECT_EQ(Run({"import"}, text), 0) << err_;
    std::shared_ptr<Registry> viaBackup;
    ASSERT_EQ(Registry::Open(backup, viaBackup), ERROR_SUCCESS) << Registry::LastErrorText();
    RegKey k;
    std::string secret;
    ASSERT_EQ(k.Open(RegKey::Root(viaBackup, HKEY_CURRENT_USER), "Software\\Probe"), ERROR_SUCCESS);
    EXPECT_EQ(k.GetString("Secret", secret), ERROR_SUCCESS);
    EXPECT_EQ(secret, "imported");
}

// An export only reads: where no store is (nor its folder), or only an empty file, it says so
// and makes nothing: no store, no journals, no folder; the empty file stays empty. The store
// named on the command line or the default one alike.
TEST_F(RegistryTool, ExportOfAStoreThatIsNotThereMakesNothing) {
    struct Case {
        const char* what;
        bool named;
        const char* lies;  // "folder": an empty folder; "empty": an empty file in it; "": no folder
    } cases[] = {
        {"named, no folder", true, ""},
        {"named, an empty folder", true, "folder"},
        {"named, an empty file", true, "empty"},
        {"default, no folder", false, ""},
        {"default, an empty folder", false, "folder"},
        {"default, an empty file", false, "empty"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = dir_ + "/absent" + std::to_string(++n);
        db_ = folder + "/registry.db";
        const std::string lies = c.lies;
        if (!lies.empty()) fs::create_directories(folder);
        if (lies == "empty") std::ofstream(db_).close();
        named_ = c.named;
        ::setenv("ZEL_REGISTRY", db_.c_str(), 1);
        EXPECT_EQ(Run({"export", "HKEY_CURRENT_USER\\Software"}), 1);
        ::unsetenv("ZEL_REGISTRY");
        named_ = true;
        const std::string reason =
            lies == "empty" ? "it is an empty file, not yet a settings store" : "it does not exist";
        EXPECT_EQ(err_, c.named ? "zelreg: cannot open the registry " + db_ + ": " + reason + "\n"
                                : "zelreg: The settings store " + db_ + " cannot be used (" + reason + ")." +
                                      (lies == "empty" ? " Nothing in it was changed." : "") + "\n");
        EXPECT_EQ(out_, "");
        if (lies.empty()) {
            EXPECT_FALSE(fs::exists(folder)) << "the store's folder was made";
            continue;
        }
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
        EXPECT_EQ(names, lies == "empty" ? std::set<std::string>{"registry.db"} : std::set<std::string>{});
        if (lies == "empty") EXPECT_EQ(fs::file_size(db_), 0u);
    }
}

// Under an address-space limit (`ulimit -v`) that leaves too little for the text an import
// reads: the one line of memory that ran out, exit 1, the store as it was; never an abort.
// (Not in the sanitizer tree, whose shadow memory needs more than any such limit.)
class RegistryToolUnderALimit : public RegistryTool {};

TEST_F(RegistryToolUnderALimit, AnImportThatRunsOutOfMemoryEndsWithOneLineAndChangesNothing) {
    {
        RegKey k;
        ASSERT_EQ(k.Create(Root(), "Software\\Kept"), ERROR_SUCCESS);
        ASSERT_EQ(k.SetString("v", "as it was"), ERROR_SUCCESS);
    }
    const auto before = Snapshot("Software");
    // A text of 60 MB (comments after the header): reading and checking it needs more than the
    // limit leaves.
    const std::string file = dir_ + "/large.reg";
    {
        std::string text = "REGEDIT4\r\n";
        text.resize(std::size_t(60) << 20, ';');
        std::ofstream(file, std::ios::binary) << text << "\r\n[HKEY_CURRENT_USER\\Software\\Kept]\r\n\"v\"=\"changed\"\r\n";
    }
    constexpr long kLimitKb = 100 * 1024;
    const std::string errPath = dir_ + "/stderr";
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const struct rlimit limit {rlim_t(kLimitKb) * 1024, rlim_t(kLimitKb) * 1024};
        if (err < 0 || ::dup2(err, 2) < 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(120);
        ::execl(tool_.c_str(), tool_.c_str(), "--registry", db_.c_str(), "import", file.c_str(), nullptr);
        ::_exit(127);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << ": " << ReadFile(errPath);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(ReadFile(errPath),
              "zelreg: out of memory; the address-space limit (ulimit -v) is " + std::to_string(kLimitKb) + " KB\n");
    EXPECT_EQ(Snapshot("Software"), before);
}

}  // namespace
