#include "CFileIO.h"

#include "automation/ErrorRecord.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <fcntl.h>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using zel::CFileIO;
using zel::ErrorRecord;

namespace {

using Bytes = std::vector<std::uint8_t>;

class CFileIOTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "cfileio-XXXXXX").string();
    dir_ = ::mkdtemp(tmpl.data());
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  static Bytes readFile(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  static void writeFile(const std::string& p, const Bytes& b) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  std::vector<std::string> folderEntries() const {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    return names;
  }

  fs::path dir_;
};

template <class F>
ErrorRecord catchError(F&& f) {
  try {
    f();
  } catch (const ErrorRecord& e) {
    return e;
  }
  ADD_FAILURE() << "no error raised";
  return {};
}

TEST_F(CFileIOTest, OpenExistingFileOverwritesInPlaceAndKeepsLength) {
  writeFile(path("ten"), Bytes(10, 'x'));
  CFileIO f;
  f.OpenFile(path("ten"));
  EXPECT_TRUE(f.IsOpen());
  EXPECT_EQ(f.FileName(), path("ten"));
  f.WriteBytes({'a', 'b', 'c'});
  f.CloseFile();
  EXPECT_EQ(readFile(path("ten")), (Bytes{'a', 'b', 'c', 'x', 'x', 'x', 'x', 'x', 'x', 'x'}));
}

TEST_F(CFileIOTest, ReadPastEndFillsZerosAndSeeksMove) {
  writeFile(path("f"), {1, 2, 3, 4, 5, 6});
  CFileIO f;
  f.OpenFile(path("f"));
  f.SeekAbsolute(0, 4);
  EXPECT_EQ(f.ReadBytes(4), (Bytes{5, 6, 0, 0}));
  f.SeekAbsolute(0, 0);
  f.SeekRelative(1);
  EXPECT_EQ(f.ReadBytes(2), (Bytes{2, 3}));
  f.SeekRelative(-2);
  EXPECT_EQ(f.ReadBytes(1), (Bytes{2}));
  auto e = catchError([&] { f.ReadBytes(0); });
  EXPECT_EQ(e.number(), 9);
  EXPECT_EQ(e.source(), "CFileIO.ReadBytes!");
  EXPECT_TRUE(f.IsOpen());
  e = catchError([&] { f.WriteBytes({}); });
  EXPECT_EQ(e.number(), 9);
}

TEST_F(CFileIOTest, ErrorsOfTheStateMachine) {
  CFileIO f;
  EXPECT_FALSE(f.IsOpen());
  for (auto* op : {+[](CFileIO& x) { x.FileName(); }, +[](CFileIO& x) { x.AutoFlush(); },
                   +[](CFileIO& x) { x.FileHandle(); }}) {
    auto e = catchError([&] { op(f); });
    EXPECT_EQ(e.number(), CFileIO::errNoOpenFile);
    EXPECT_EQ(e.source(), "CFileIO.RaiseError!CFileIO");
    EXPECT_EQ(e.description(), "There is no open file.");
  }

  f.OpenFile(path("a"));
  auto e = catchError([&] { f.OpenFile(path("b")); });
  EXPECT_EQ(e.number(), CFileIO::errAlreadyOpen);
  EXPECT_EQ(e.description(), "The file '" + path("a") + "' is already open.");
  EXPECT_EQ(e.source(), "CFileIO.OpenFile!CFileIO.RaiseError!CFileIO");
  f.WriteBytes({7});  // the first file stays open and usable
  f.CloseFile();
  EXPECT_FALSE(f.IsOpen());
  e = catchError([&] { f.CloseFile(); });
  EXPECT_EQ(e.number(), CFileIO::errNoOpenFile);
  EXPECT_EQ(e.source(), "CFileIO.CloseFile!CFileIO.RaiseError!CFileIO");
  EXPECT_EQ(readFile(path("a")), Bytes{7});
  EXPECT_FALSE(fs::exists(path("b")));
}

TEST_F(CFileIOTest, OpenInMissingFolderNamesTheSystemError) {
  CFileIO f;
  std::string p = path("missing/x.jpg");
  auto e = catchError([&] { f.OpenFile(p); });
  EXPECT_EQ(e.number(), CFileIO::errOpening);
  EXPECT_EQ(e.source(), "CFileIO.OpenFile!CFileIO.RaiseError!CFileIO");
  EXPECT_EQ(e.description(), "Error opening '" + p + "'.\nError " + std::to_string(ENOENT) +
                                 "\n" + CFileIO::DecodeAPIErrors(ENOENT));
  EXPECT_FALSE(f.IsOpen());
}

// A name that stands for no file is refused at once with what it is: a named pipe nobody
// writes to would make every read wait for ever, /dev/zero would never end.
TEST_F(CFileIOTest, OpenOfANamedPipeADeviceOrAFolderIsRefusedAtOnce) {
  const std::string fifo = path("pipe.jpg"), zero = path("zero.jpg"), folder = path("folder.jpg");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
  fs::create_directory(folder);
  struct Case {
    std::string path;
    const char* what;
  };
  for (const Case& c : {Case{fifo, "a named pipe"}, Case{zero, "a device"}, Case{folder, "a folder"}}) {
    CFileIO f;
    auto e = catchError([&] { f.OpenFile(c.path); });
    EXPECT_EQ(e.number(), CFileIO::errOpening) << c.path;
    EXPECT_EQ(e.source(), "CFileIO.OpenFile!CFileIO.RaiseError!CFileIO");
    if (c.path == folder) {
      EXPECT_EQ(e.description(), "Error opening '" + c.path + "'.\nError " + std::to_string(EISDIR) + "\n" +
                                     CFileIO::DecodeAPIErrors(EISDIR));
    } else {
      EXPECT_EQ(e.description(), "Error opening '" + c.path + "': it is " + c.what + ", not a file.");
    }
    EXPECT_FALSE(f.IsOpen());
  }
  EXPECT_EQ(fs::status(fifo).type(), fs::file_type::fifo) << "the name stays what it was";
}

TEST_F(CFileIOTest, EndingTheObjectClosesTheFile) {
  int fd = -1;
  {
    CFileIO f;
    f.OpenFile(path("a"));
    fd = f.FileHandle();
    f.AutoFlush(true);
    EXPECT_TRUE(f.AutoFlush());
    f.WriteBytes({1, 2});
  }
  errno = 0;
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(readFile(path("a")), (Bytes{1, 2}));
}

TEST_F(CFileIOTest, NewFileAppearsOnlyWhenClosed) {
  CFileIO f;
  f.OpenNewFile(path("pic.jpg"));
  f.WriteBytes({1, 2, 3});
  EXPECT_FALSE(fs::exists(path("pic.jpg")));
  f.CloseFile();
  EXPECT_EQ(readFile(path("pic.jpg")), (Bytes{1, 2, 3}));
  EXPECT_EQ(folderEntries(), std::vector<std::string>{"pic.jpg"});
}

TEST_F(CFileIOTest, NewFileNeverReplacesAnExistingOne) {
  writeFile(path("pic.jpg"), {9, 9});
  CFileIO f;
  auto e = catchError([&] { f.OpenNewFile(path("pic.jpg")); });
  EXPECT_EQ(e.number(), CFileIO::errOpening);
  EXPECT_FALSE(f.IsOpen());

  // A file that appears between opening and closing wins; ours is removed.
  f.OpenNewFile(path("race.jpg"));
  f.WriteBytes({1});
  writeFile(path("race.jpg"), {8});
  e = catchError([&] { f.CloseFile(); });
  EXPECT_EQ(e.number(), CFileIO::errWriting);
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(readFile(path("race.jpg")), Bytes{8});
  EXPECT_EQ(readFile(path("pic.jpg")), (Bytes{9, 9}));
  EXPECT_EQ(folderEntries().size(), 2u);
}

TEST_F(CFileIOTest, ShortWritesAreRepeatedUntilComplete) {
  CFileIO f;
  auto calls = CFileIO::DefaultSystemCalls();
  int writes = 0;
  calls.write = [&](int fd, const void* d, std::size_t n) {
    ++writes;
    return ::write(fd, d, n > 2 ? 2 : n);
  };
  f.SetSystemCalls(calls);
  f.OpenNewFile(path("p.tif"));
  f.WriteBytes({1, 2, 3, 4, 5});
  f.CloseFile();
  EXPECT_EQ(writes, 3);
  EXPECT_EQ(readFile(path("p.tif")), (Bytes{1, 2, 3, 4, 5}));
}

struct FailureCase {
  const char* name;
  int failAt;  // 0 write, 1 fsync, 2 close
  int code;
};

class CFileIOFailureTest : public CFileIOTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CFileIOFailureTest, FailedSaveLeavesNoFile) {
  const auto& c = GetParam();
  CFileIO f;
  auto calls = CFileIO::DefaultSystemCalls();
  auto n = std::make_shared<int>(0);
  if (c.failAt == 0) {
    calls.write = [n, c](int fd, const void* d, std::size_t count) -> ssize_t {
      if ((*n)++ == 0) return ::write(fd, d, count / 2);  // a short write first
      errno = c.code;
      return -1;
    };
  } else if (c.failAt == 1) {
    calls.fsync = [c](int) {
      errno = c.code;
      return -1;
    };
  } else {
    calls.close = [c](int fd) {
      ::close(fd);
      errno = c.code;
      return -1;
    };
  }
  f.SetSystemCalls(calls);
  f.OpenNewFile(path("p.jpg"));
  auto e = catchError([&] {
    f.WriteBytes(Bytes(100, 0xAB));
    f.CloseFile();
  });
  EXPECT_EQ(e.number(), CFileIO::errWriting);
  EXPECT_EQ(e.description(), "Error writing '" + path("p.jpg") + "'.\nError " +
                                 std::to_string(c.code) + "\n" + CFileIO::DecodeAPIErrors(c.code));
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(folderEntries(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Faults, CFileIOFailureTest,
                         ::testing::Values(FailureCase{"NoSpaceOnWrite", 0, ENOSPC},
                                           FailureCase{"IoErrorOnWrite", 0, EIO},
                                           FailureCase{"NoSpaceOnSync", 1, ENOSPC},
                                           FailureCase{"FailedClose", 2, EIO}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CFileIOTest, AbandonedNewFileIsRemoved) {
  CFileIO f;
  f.OpenNewFile(path("p.jpg"));
  f.WriteBytes({1, 2});
  f.AbandonFile();
  EXPECT_FALSE(f.IsOpen());
  EXPECT_TRUE(folderEntries().empty());
}


// A program killed while it wrote a picture leaves its temporary ".<name>.<hex>.part"
// behind; the next save into the folder removes it, but never the temporary of a program
// that still writes (it holds it locked), one just made, or a file of another naming.
TEST(CFileIOStaleTemporaries, NextSaveRemovesWhatAKilledWriterLeftAndNothingElse) {
  std::string tmpl = (fs::temp_directory_path() / "cfileio-stale-XXXXXX").string();
  const fs::path dir = ::mkdtemp(tmpl.data());
  ASSERT_FALSE(dir.empty());
  const auto temporariesOf = [&](const std::string& name) {
    std::vector<fs::path> found;
    for (auto& e : fs::directory_iterator(dir)) {
      const std::string entry = e.path().filename().string();
      if (entry.rfind("." + name + ".", 0) == 0 && entry.size() > 5 &&
          entry.compare(entry.size() - 5, 5, ".part") == 0)
        found.push_back(e.path());
    }
    return found;
  };
  const auto age = [](const fs::path& p) {
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(1));
  };
  // A writer in a process of its own: it signals once its temporary is written, then waits
  // for a byte on `go` (or the end of the pipe) before it gives the file its name.
  const auto startWriter = [&](const std::string& name, int ready[2], int go[2]) {
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(go), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(ready[0]);
      ::close(go[1]);
      CFileIO file;
      file.OpenNewFile((dir / name).string());
      file.WriteBytes(Bytes{1, 2, 3});
      char c = 'r';
      (void)::write(ready[1], &c, 1);
      (void)::read(go[0], &c, 1);
      file.CloseFile();
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(go[0]);
    char c = 0;
    EXPECT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    return pid;
  };

  int readyKilled[2], goKilled[2], readyWriting[2], goWriting[2];
  const pid_t killed = startWriter("KVR_0007.jpg", readyKilled, goKilled);
  const pid_t writing = startWriter("KVR_0008.jpg", readyWriting, goWriting);
  ASSERT_EQ(::kill(killed, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(killed, &status, 0), killed);
  ::close(goKilled[1]);
  ASSERT_EQ(temporariesOf("KVR_0007.jpg").size(), 1u);
  ASSERT_EQ(temporariesOf("KVR_0008.jpg").size(), 1u);
  age(temporariesOf("KVR_0007.jpg").front());
  age(temporariesOf("KVR_0008.jpg").front());
  // Unlocked but just made; and files of other names, however old.
  std::ofstream(dir / ".KVR_0009.jpg.0badcafe.part") << "x";
  for (const char* other : {".notes.part", ".KVR_0010.jpg.part", ".KVR_0011.jpg.0BADCAFE.part", "KVR_0012.jpg.0badcafe.part"}) {
    std::ofstream(dir / other) << "x";
    age(dir / other);
  }

  CFileIO file;
  file.OpenNewFile((dir / "KVR_0013.jpg").string());
  file.WriteBytes(Bytes{9});
  file.CloseFile();

  EXPECT_TRUE(temporariesOf("KVR_0007.jpg").empty()) << "left by the killed writer";
  EXPECT_EQ(temporariesOf("KVR_0008.jpg").size(), 1u) << "still being written";
  EXPECT_TRUE(fs::exists(dir / ".KVR_0009.jpg.0badcafe.part"));
  for (const char* other : {".notes.part", ".KVR_0010.jpg.part", ".KVR_0011.jpg.0BADCAFE.part", "KVR_0012.jpg.0badcafe.part"})
    EXPECT_TRUE(fs::exists(dir / other)) << other;
  EXPECT_TRUE(fs::exists(dir / "KVR_0013.jpg"));

  // The writer that went on finishes its picture whole.
  const char go = 'g';
  ASSERT_EQ(::write(goWriting[1], &go, 1), 1);
  ::close(goWriting[1]);
  ASSERT_EQ(::waitpid(writing, &status, 0), writing);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::ifstream saved(dir / "KVR_0008.jpg", std::ios::binary);
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(saved), {}), (Bytes{1, 2, 3}));
  EXPECT_TRUE(temporariesOf("KVR_0008.jpg").empty());
  fs::remove_all(dir);
}

}  // namespace
