/*
 * Tests that drive CFileIO on real files and check what reaches the disk, which error record is
 * raised and what the folder holds afterwards. Files opened with OpenFile are changed in place,
 * while OpenNewFile collects its bytes under a temporary name that CloseFile turns into the real
 * one, so most tests open, write, close and then look at the folder. Faults are injected by
 * replacing system calls before the open, by forking separate writer processes, or by running a
 * save as another user. Errors are compared by number, source chain and description, which makes
 * those strings part of the tested contract.
 */
#include "CFileIO.h"

#include "automation/ErrorRecord.h"

#include <gtest/gtest.h>

#include <sys/xattr.h>

#include "files/WholeFile.h"
#include "testing/FileFixtures.h"
#include "testing/Privileges.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <fcntl.h>
#include <csignal>
#include <sys/stat.h>
#include <ctime>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using zel::CFileIO;
using zel::ErrorRecord;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Gives each test a fresh temporary folder, so a listing of it shows exactly what that test left
// behind, temporaries included.
class CFileIOTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so the template has to be a writable
    // string and not a literal.
    std::string tmpl = (fs::temp_directory_path() / "cfileio-XXXXXX").string();
    dir_ = ::mkdtemp(tmpl.data());
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // Returns an empty vector for a missing file as well as for an empty one, so a test that cares
  // about the difference has to check existence separately.
  static Bytes readFile(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  // Creates the file or truncates an existing one, bypassing CFileIO so that the class is not used
  // to prepare its own tests.
  static void writeFile(const std::string& p, const Bytes& b) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  // Hidden names are listed too, which is how a leftover temporary gets noticed. The order is
  // unspecified, so tests compare the whole list only when they expect at most one name, and
  // otherwise its size.
  std::vector<std::string> folderEntries() const {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    return names;
  }

  fs::path dir_;
};

// Runs f and hands back a copy of the error it raised. If nothing is raised, the test is marked
// failed but goes on with an empty record, so the later expectations still report. Exceptions of
// other types pass through to the test framework.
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

// Opening does not truncate: three bytes written at the start of a ten-byte file leave the last
// seven as they were.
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
  // Offset 4 of six bytes leaves two to read, so a request for four returns 5 and 6 followed by
  // two zeros instead of a shorter vector or an error.
  f.SeekAbsolute(0, 4);
  EXPECT_EQ(f.ReadBytes(4), (Bytes{5, 6, 0, 0}));
  f.SeekAbsolute(0, 0);
  // From the start, +1 makes the read return bytes 2 and 3 and leaves the position at 3; -2 then
  // goes back to 1, where byte 2 is read again.
  f.SeekRelative(1);
  EXPECT_EQ(f.ReadBytes(2), (Bytes{2, 3}));
  f.SeekRelative(-2);
  EXPECT_EQ(f.ReadBytes(1), (Bytes{2}));
  // A length of zero is an error, not an empty read. The source ends at the exclamation mark,
  // unlike the errors built by RaiseError, and the file stays open afterwards.
  auto e = catchError([&] { f.ReadBytes(0); });
  EXPECT_EQ(e.number(), 9);
  EXPECT_EQ(e.source(), "CFileIO.ReadBytes!");
  EXPECT_TRUE(f.IsOpen());
  e = catchError([&] { f.WriteBytes({}); });
  EXPECT_EQ(e.number(), 9);
}

// Walks one object through closed, open and closed again, and checks that a call made in the wrong
// state raises its own error and leaves the state unchanged.
TEST_F(CFileIOTest, ErrorsOfTheStateMachine) {
  CFileIO f;
  EXPECT_FALSE(f.IsOpen());
  // The unary plus turns each lambda into a plain function pointer; without it the three would
  // have different types and could not share one braced list.
  for (auto* op : {+[](CFileIO& x) { x.FileName(); }, +[](CFileIO& x) { x.AutoFlush(); },
                   +[](CFileIO& x) { x.FileHandle(); }}) {
    auto e = catchError([&] { op(f); });
    EXPECT_EQ(e.number(), CFileIO::errNoOpenFile);
    EXPECT_EQ(e.source(), "CFileIO.RaiseError!CFileIO");
    EXPECT_EQ(e.description(), "There is no open file.");
  }

  // The folder is empty here, so this also relies on OpenFile creating a name that does not exist
  // yet.
  f.OpenFile(path("a"));
  auto e = catchError([&] { f.OpenFile(path("b")); });
  EXPECT_EQ(e.number(), CFileIO::errAlreadyOpen);
  EXPECT_EQ(e.description(), "The file '" + path("a") + "' is already open.");
  // The source reads from the outermost method inwards: OpenFile puts its own name in front of
  // what RaiseError recorded. The property calls above add no such prefix.
  EXPECT_EQ(e.source(), "CFileIO.OpenFile!CFileIO.RaiseError!CFileIO");
  f.WriteBytes({7});  // the first file stays open and usable
  f.CloseFile();
  EXPECT_FALSE(f.IsOpen());
  e = catchError([&] { f.CloseFile(); });
  EXPECT_EQ(e.number(), CFileIO::errNoOpenFile);
  EXPECT_EQ(e.source(), "CFileIO.CloseFile!CFileIO.RaiseError!CFileIO");
  EXPECT_EQ(readFile(path("a")), Bytes{7});
  // The refused open must fail before it touches the disk, otherwise an empty second file would be
  // left here.
  EXPECT_FALSE(fs::exists(path("b")));
}

TEST_F(CFileIOTest, OpenInMissingFolderNamesTheSystemError) {
  CFileIO f;
  std::string p = path("missing/x.jpg");
  auto e = catchError([&] { f.OpenFile(p); });
  EXPECT_EQ(e.number(), CFileIO::errOpening);
  EXPECT_EQ(e.source(), "CFileIO.OpenFile!CFileIO.RaiseError!CFileIO");
  // The expected text is built from ENOENT and DecodeAPIErrors rather than spelled out, so the
  // test does not depend on the wording of the system's message.
  EXPECT_EQ(e.description(), "Error opening '" + p + "'.\nError " + std::to_string(ENOENT) +
                                 "\n" + CFileIO::DecodeAPIErrors(ENOENT));
  EXPECT_FALSE(f.IsOpen());
}

// A name that stands for no file is refused at once with what it is: a named pipe nobody
// writes to would make every read wait for ever, /dev/zero would never end.
TEST_F(CFileIOTest, OpenOfANamedPipeADeviceOrAFolderIsRefusedAtOnce) {
  const std::string fifo = path("pipe.jpg"), zero = path("zero.jpg"), folder = path("folder.jpg");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The device is reached through a symbolic link, so the kind has to be judged on the link's
  // target and not on the link itself.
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
    // A folder is reported with the system's own code, EISDIR, and its text. The pipe and the
    // device get a sentence naming their kind and no error number.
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
    // The number is kept past the object's life, because it is the only way to ask the system
    // whether the descriptor was really closed.
    fd = f.FileHandle();
    f.AutoFlush(true);
    EXPECT_TRUE(f.AutoFlush());
    f.WriteBytes({1, 2});
  }
  errno = 0;
  // This has to come before readFile below: opening another file could be given the same number,
  // and the descriptor would then look as if it were still open.
  EXPECT_EQ(::fcntl(fd, F_GETFD), -1);
  EXPECT_EQ(errno, EBADF);
  EXPECT_EQ(readFile(path("a")), (Bytes{1, 2}));
}

TEST_F(CFileIOTest, NewFileAppearsOnlyWhenClosed) {
  CFileIO f;
  f.OpenNewFile(path("pic.jpg"));
  f.WriteBytes({1, 2, 3});
  // The bytes are already written at this point, yet the final name must stay free until
  // CloseFile, so nobody sees half a picture.
  EXPECT_FALSE(fs::exists(path("pic.jpg")));
  f.CloseFile();
  EXPECT_EQ(readFile(path("pic.jpg")), (Bytes{1, 2, 3}));
  EXPECT_EQ(folderEntries(), std::vector<std::string>{"pic.jpg"});
}

// The name is checked twice, once on opening and again on closing, since it can be taken in
// between. The first case is an opening error, the second a writing error.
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
  // A failed close still ends the open state, so the object does not keep hold of a file it could
  // not place.
  EXPECT_FALSE(f.IsOpen());
  EXPECT_EQ(readFile(path("race.jpg")), Bytes{8});
  EXPECT_EQ(readFile(path("pic.jpg")), (Bytes{9, 9}));
  // The two names are pic.jpg and race.jpg; a third would be the temporary of the refused save.
  EXPECT_EQ(folderEntries().size(), 2u);
}

TEST_F(CFileIOTest, ShortWritesAreRepeatedUntilComplete) {
  CFileIO f;
  auto calls = CFileIO::DefaultSystemCalls();
  int writes = 0;
  calls.write = [&](int fd, const void* d, std::size_t n) {
    ++writes;
    // Accepts at most two bytes a call, so five bytes need three calls of 2, 2 and 1. A writer
    // that ignored the returned count would lose data here.
    return ::write(fd, d, n > 2 ? 2 : n);
  };
  // The replacement calls are set before the file is opened, so they are in place for the whole
  // save.
  f.SetSystemCalls(calls);
  f.OpenNewFile(path("p.tif"));
  f.WriteBytes({1, 2, 3, 4, 5});
  f.CloseFile();
  EXPECT_EQ(writes, 3);
  EXPECT_EQ(readFile(path("p.tif")), (Bytes{1, 2, 3, 4, 5}));
}

// One injected fault: which system call fails and with which errno. The name becomes part of the
// test's name.
struct FailureCase {
  const char* name;
  int failAt;  // 0 write, 1 fsync, 2 close
  int code;
};

class CFileIOFailureTest : public CFileIOTest, public ::testing::WithParamInterface<FailureCase> {};

// Whichever call fails, the save must end the same way: a writing error with the injected code, a
// closed object and an empty folder.
TEST_P(CFileIOFailureTest, FailedSaveLeavesNoFile) {
  const auto& c = GetParam();
  CFileIO f;
  auto calls = CFileIO::DefaultSystemCalls();
  // The counter is shared, so copies of the callback go on counting together instead of each
  // starting at zero.
  auto n = std::make_shared<int>(0);
  if (c.failAt == 0) {
    calls.write = [n, c](int fd, const void* d, std::size_t count) -> ssize_t {
      // Half is accepted first, so the failure strikes a file that already holds data: of a
      // request for 100 bytes, 50 are written and the next call fails.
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
    // The descriptor is really closed before the failure is reported, so the test leaks none. The
    // errno is set afterwards because the real close could change it.
    calls.close = [c](int fd) {
      ::close(fd);
      errno = c.code;
      return -1;
    };
  }
  f.SetSystemCalls(calls);
  f.OpenNewFile(path("p.jpg"));
  // Write and close share one lambda because the fault decides which of them raises; an error from
  // either is caught.
  auto e = catchError([&] {
    f.WriteBytes(Bytes(100, 0xAB));
    f.CloseFile();
  });
  EXPECT_EQ(e.number(), CFileIO::errWriting);
  EXPECT_EQ(e.description(), "Error writing '" + path("p.jpg") + "'.\nError " +
                                 std::to_string(c.code) + "\n" + CFileIO::DecodeAPIErrors(c.code));
  EXPECT_FALSE(f.IsOpen());
  // An empty list covers both the final name and the temporary, since hidden names are listed as
  // well.
  EXPECT_EQ(folderEntries(), std::vector<std::string>{});
}

// The last argument names each test after its row. The framework accepts only letters, digits and
// underscores there, and the names must be unique.
INSTANTIATE_TEST_SUITE_P(Faults, CFileIOFailureTest,
                         ::testing::Values(FailureCase{"NoSpaceOnWrite", 0, ENOSPC},
                                           FailureCase{"IoErrorOnWrite", 0, EIO},
                                           FailureCase{"NoSpaceOnSync", 1, ENOSPC},
                                           FailureCase{"FailedClose", 2, EIO}),
                         [](const auto& info) { return std::string(info.param.name); });

// A new file the whole-file writer refused by a rule of its own: the writer's reason in the
// class's own form, under the number of the step, never the system's text for the errno that
// stands for it ("Operation not permitted" for a file marked immutable). Only a step the system
// refused keeps the system's code and text.
TEST(CFileIOWriteRefusal, EachRefusalOfTheWriterNamesItsReason) {
  using zel::files::FileWrite;
  using zel::files::FileWriteResult;
  // Builds a refusal by hand, so no row needs a real immutable file, mount point or socket. The
  // kind matters to the row for something that is not a file; the name carries the folder, the
  // user or the attribute that the message quotes.
  const auto with = [](FileWrite outcome, int err, mode_t kind = 0, const std::string& name = {}) {
    FileWriteResult r{outcome, err, kind};
    r.name = name;
    return r;
  };
  // The number is both passed in and expected back, and it decides whether the description begins
  // with the opening or the writing phrase.
  struct Row {
    std::int32_t number;
    FileWriteResult refused;
    std::string description;
  };
  const std::string p = "/pictures/KVR_0001.JPG";
  const std::string opening = "Error opening '" + p + "': ", writing = "Error writing '" + p + "': ";
  const Row rows[] = {
      {CFileIO::errOpening, with(FileWrite::Exists, EEXIST), opening + "File exists."},
      {CFileIO::errOpening, with(FileWrite::FolderRefused, EACCES, 0, "/pictures"),
       opening + "its folder '/pictures' does not let this user make files in it (Permission denied)."},
      {CFileIO::errOpening, with(FileWrite::Descriptor, EINVAL),
       opening + "it is an open file of the program, not a file of its own."},
      {CFileIO::errOpening, with(FileWrite::NotAFile, EINVAL, S_IFSOCK), opening + "it is a socket, not a file."},
      {CFileIO::errOpening, with(FileWrite::ReadOnly, EACCES), opening + "it is read-only."},
      {CFileIO::errOpening, with(FileWrite::ReadOnlyForUser, EACCES), opening + "it is read-only for this user."},
      {CFileIO::errOpening, with(FileWrite::OwnerLockedOut, EACCES, 0, "4242"),
       opening + "it belongs to user 4242, who could no longer read or write it; save it under another name."},
      {CFileIO::errWriting, with(FileWrite::Immutable, EPERM),
       writing + "it is marked immutable, so it cannot be replaced."},
      {CFileIO::errWriting, with(FileWrite::AppendOnly, EPERM),
       writing + "it is marked append-only, so it can only be added to, not replaced."},
      {CFileIO::errWriting, with(FileWrite::StickyFolder, EPERM),
       writing + "the folder lets only a file's owner replace it."},
      {CFileIO::errWriting, with(FileWrite::Taken, EEXIST),
       writing + "another file took its name while it was written."},
      {CFileIO::errWriting, with(FileWrite::Changed, EAGAIN),
       writing + "it was replaced by another file while it was written."},
      {CFileIO::errWriting, with(FileWrite::MountPoint, EBUSY),
       writing + "it is a mount point (another file system is mounted over it), which cannot be replaced."},
      {CFileIO::errWriting, with(FileWrite::AccessNotKept, EOPNOTSUPP, 0, "user.comment"),
       writing + "its attribute 'user.comment' cannot be given to the new file (Operation not supported), and a "
                 "save never widens who may read or write it."},
      // The system's refusals: its code and text.
      {CFileIO::errOpening, FileWriteResult::failed(EACCES),
       "Error opening '" + p + "'.\nError " + std::to_string(EACCES) + "\n" + CFileIO::DecodeAPIErrors(EACCES)},
      {CFileIO::errWriting, FileWriteResult::failed(ENOSPC),
       "Error writing '" + p + "'.\nError " + std::to_string(ENOSPC) + "\n" + CFileIO::DecodeAPIErrors(ENOSPC)},
  };
  for (const Row& row : rows) {
    // The loop shares its expectations between the rows, so the trace is what tells which one
    // failed.
    SCOPED_TRACE(row.description);
    const ErrorRecord e = CFileIO::WriteRefusal(row.number, p, row.refused);
    EXPECT_EQ(e.number(), row.number);
    EXPECT_EQ(e.source(), "CFileIO.RaiseError!CFileIO");
    EXPECT_EQ(e.description(), row.description);
  }
}

// A folder the user may not make files in (another user in root's 0755 folder): the new file is
// refused naming the folder, not with the bare "Permission denied", and nothing is made.
TEST(CFileIOWriteRefusal, AFolderThisUserMayNotWriteIsNamed) {
  zel::testing::BuildFolder folder("cfileio-folder-refused");
  // With 0755 the other user can enter the folder but not create names in it, so the refusal comes
  // from the folder and not from an unreachable path.
  ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
  const std::string picture = folder.at("KVR_0001.JPG");
  // The outcome comes back as text, so number and description are joined into one string. An
  // unexpected success returns a word that cannot match the expected message.
  const zel::testing::OtherUserRun run = zel::testing::asOtherUser([&] {
    CFileIO f;
    try {
      f.OpenNewFile(picture);
    } catch (const ErrorRecord& e) {
      return std::to_string(e.number()) + " " + e.description();
    }
    return std::string("opened");
  });
  // The other user's run is not possible everywhere; when it did not take place, the text holds
  // the reason and the test is skipped instead of failed.
  if (!run.ran) ZEL_SKIP_CHECK() << run.text;
  EXPECT_EQ(run.text, std::to_string(CFileIO::errOpening) + " Error opening '" + picture + "': its folder '" +
                          folder.path() + "' does not let this user make files in it (Permission denied).");
  EXPECT_TRUE(fs::is_empty(folder.path()));
}

// Abandoning is the deliberate way out of an unfinished save: unlike CloseFile it places nothing
// under the final name, and the temporary goes too.
TEST_F(CFileIOTest, AbandonedNewFileIsRemoved) {
  CFileIO f;
  f.OpenNewFile(path("p.jpg"));
  f.WriteBytes({1, 2});
  f.AbandonFile();
  EXPECT_FALSE(f.IsOpen());
  EXPECT_TRUE(folderEntries().empty());
}


// A program killed while it wrote a picture leaves its temporary behind; the next save into
// the folder removes it. Nothing else goes: not the temporary of a program that still writes,
// and never another program's download that looks like one (".<name>.<8 hex>.part"), whether
// that program holds it under an fcntl lock, holds it open without a lock, or paused on it
// for longer than any idle time.
TEST(CFileIOStaleTemporaries, NextSaveRemovesWhatAKilledWriterLeftAndNothingElse) {
  std::string tmpl = (fs::temp_directory_path() / "cfileio-stale-XXXXXX").string();
  const fs::path dir = ::mkdtemp(tmpl.data());
  ASSERT_FALSE(dir.empty());
  // Finds the temporaries of one picture by their shape: a dot, the picture's name, another dot,
  // anything, then ".part". The part in between varies, so it is not compared.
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
  // Sets both the access and the modification time back by 3600 seconds, so a file looks long idle
  // without the test having to wait.
  const auto ageByAnHour = [](const fs::path& p) {
    struct timespec times[2];
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= 3600;
    times[1] = times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  };
  // A process of its own that runs `work` once it has started, signals, then waits for a
  // byte on `go` (or the end of the pipe) before it runs `finish`.
  struct Child {
    pid_t pid = -1;
    int go = -1;
  };
  // Two pipes keep the processes in step: the child reports on one when its work is done and then
  // blocks on the other. The parent returns only after that report, so the child's files and locks
  // are in place by then.
  const auto start = [](const std::function<void()>& work, const std::function<void()>& finish) {
    int ready[2], go[2];
    EXPECT_EQ(::pipe(ready), 0);
    EXPECT_EQ(::pipe(go), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(ready[0]);
      ::close(go[1]);
      work();
      char c = 'r';
      (void)::write(ready[1], &c, 1);
      (void)::read(go[0], &c, 1);
      // The child leaves through _exit right after this, so it runs neither the destructors nor
      // the rest of the test that it inherited from the parent.
      finish();
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(go[0]);
    char c = 0;
    // If the child dies during its work, the pipe ends and the read returns 0, which fails this
    // check instead of hanging. That is why the parent closes its own copy of the write end first.
    EXPECT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    return Child{pid, go[1]};
  };
  // Sends a byte rather than relying on the close: children started later inherit the write end,
  // so the waiting child might not see the end of the pipe while they live. It then expects a
  // normal exit with status 0.
  const auto finish = [](Child& child) {
    const char c = 'g';
    EXPECT_EQ(::write(child.go, &c, 1), 1);
    ::close(child.go);
    int status = 0;
    EXPECT_EQ(::waitpid(child.pid, &status, 0), child.pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  };

  // Our writers: one killed while it writes, one that goes on.
  CFileIO killedFile, writingFile;
  Child killed = start([&] { killedFile.OpenNewFile((dir / "KVR_0007.jpg").string()); killedFile.WriteBytes(Bytes{1}); },
                       [] {});
  Child writing = start([&] { writingFile.OpenNewFile((dir / "KVR_0008.jpg").string()); writingFile.WriteBytes(Bytes{1, 2, 3}); },
                        [&] { writingFile.CloseFile(); });
  // SIGKILL gives the child no chance to run a destructor or clean up, which is what leaves the
  // temporary behind.
  ASSERT_EQ(::kill(killed.pid, SIGKILL), 0);
  int status = 0;
  // Waiting here makes sure the process is gone, and with it its descriptors and locks, before the
  // later save looks at the folder.
  ASSERT_EQ(::waitpid(killed.pid, &status, 0), killed.pid);
  ::close(killed.go);
  ASSERT_EQ(temporariesOf("KVR_0007.jpg").size(), 1u);
  ASSERT_EQ(temporariesOf("KVR_0008.jpg").size(), 1u);
  ageByAnHour(temporariesOf("KVR_0007.jpg").front());
  // The live writer's temporary is made just as old as the dead one's, so age alone cannot tell
  // them apart.
  ageByAnHour(temporariesOf("KVR_0008.jpg").front());

  // Another program's downloads, all aged past the old idle time of 60 s.
  const fs::path locked = dir / ".movie.mkv.0badcafe.part", open = dir / ".notes.pdf.12345678.part",
                 paused = dir / ".KVR_0009.jpg.0badcafe.part";
  for (const fs::path& p : {locked, open, paused}) std::ofstream(p) << "theirs";
  // The lock is taken in a separate process because fcntl locks belong to a process: one held by
  // the test itself would not conflict with its own checks.
  Child locker = start(
      [&] {
        const int fd = ::open(locked.c_str(), O_RDWR);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        if (fd < 0 || ::fcntl(fd, F_SETLK, &lock) != 0) ::_exit(3);
      },
      [] {});
  // The descriptor is left open on purpose and lives until the child exits, so this file is in use
  // but carries no lock.
  Child holder = start([&] { (void)::open(open.c_str(), O_RDWR); }, [] {});
  for (const fs::path& p : {locked, open, paused}) ageByAnHour(p);

  // This ordinary save under an unrelated name is what triggers the cleaning; its own name plays
  // no part in what is removed.
  CFileIO file;
  file.OpenNewFile((dir / "KVR_0013.jpg").string());
  file.WriteBytes(Bytes{9});
  file.CloseFile();

  EXPECT_TRUE(temporariesOf("KVR_0007.jpg").empty()) << "left by the killed writer";
  EXPECT_EQ(temporariesOf("KVR_0008.jpg").size(), 1u) << "still being written";
  for (const fs::path& p : {locked, open, paused}) EXPECT_TRUE(fs::exists(p)) << p;
  EXPECT_TRUE(fs::exists(dir / "KVR_0013.jpg"));

  // The other program finishes its downloads; our writer that went on finishes its picture.
  finish(locker);
  finish(holder);
  for (const fs::path& p : {locked, open, paused}) {
    // Cuts off the leading dot and the 14 characters of the ending, a dot, eight hex digits and
    // ".part", 15 in all. The 24 characters of ".movie.mkv.0badcafe.part" thus become the nine of
    // "movie.mkv".
    fs::path done = p.parent_path() / p.filename().string().substr(1, p.filename().string().size() - 15);
    EXPECT_EQ(::rename(p.c_str(), done.c_str()), 0) << done;
  }
  // The surviving writer closes its file only now, after the other save's cleaning, so the check
  // below shows that its data was still there to be placed.
  finish(writing);
  std::ifstream saved(dir / "KVR_0008.jpg", std::ios::binary);
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(saved), {}), (Bytes{1, 2, 3}));
  EXPECT_TRUE(temporariesOf("KVR_0008.jpg").empty());
  fs::remove_all(dir);
}

}  // namespace

// The writers' list (platform/files/tests/user-file-writers.txt): a picture framewick /D saves
// goes through the whole-file writer, which takes only a free name. As root over another
// user's file with an access list and a `user.` attribute at the name, the save is refused and
// that file is kept as it was; a named pipe put at the free name just before the picture takes
// it survives.
TEST(UserFileWriter, FramewickDownload) {
  zel::testing::BuildFolder folder("writer-framewick");
  ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
  const std::string picture = folder.at("IMG_0001.JPG"), node = folder.at(".node");
  // Only this block depends on root; without it the row is noted as skipped and the named pipe
  // part below still runs.
  if (::geteuid() != 0) {
    zel::testing::skipRow("another user's file", "it is made with chown: it needs root");
  } else {
    zel::testing::putFile(picture, "an older picture");
    const std::string list = zel::testing::aclForMode(0640, 4244, 6);
    ASSERT_EQ(::chown(picture.c_str(), 4242, 4343), 0);
    ASSERT_EQ(::chmod(picture.c_str(), 0640), 0);
    // The access list is set after chmod, because a later chmod would rewrite entries of the list
    // and the comparison below would no longer hold.
    ASSERT_EQ(::setxattr(picture.c_str(), "system.posix_acl_access", list.data(), list.size(), 0), 0);
    ASSERT_TRUE(zel::testing::setAttribute(picture, "user.comment", "kept"));
    CFileIO f;
    // Permission bits do not stop root, so this refusal has to come from the rule that a new file
    // takes only a free name.
    EXPECT_EQ(catchError([&] { f.OpenNewFile(picture); }).number(), CFileIO::errOpening);
    struct stat st {};
    ASSERT_EQ(::stat(picture.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4242u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(zel::testing::attribute(picture, "system.posix_acl_access"), list);
    EXPECT_EQ(zel::testing::attribute(picture, "user.comment"), "kept");
    EXPECT_EQ(zel::testing::fileBytes(picture), "an older picture");
    ::unlink(picture.c_str());
  }
  ASSERT_EQ(::mkfifo(node.c_str(), 0600), 0);
  struct stat made {};
  // The pipe's inode is remembered so that it can be recognised later under the picture's name.
  ASSERT_EQ(::lstat(node.c_str(), &made), 0);
  CFileIO f;
  f.OpenNewFile(picture);
  f.WriteBytes({1, 2, 3});
  // Set after the open, when the name was still free, so the pipe turns up only during CloseFile.
  // The save must then fail as a writing error instead of replacing it.
  zel::files::setSwapBeforePlace(node);
  EXPECT_EQ(catchError([&] { f.CloseFile(); }).number(), CFileIO::errWriting);
  zel::files::setSwapBeforePlace("");
  struct stat now {};
  ASSERT_EQ(::lstat(picture.c_str(), &now), 0);
  EXPECT_TRUE(S_ISFIFO(now.st_mode));
  // The same inode shows that this is the very pipe put there, not one made anew.
  EXPECT_EQ(now.st_ino, made.st_ino);
  ::unlink(picture.c_str());
  ::unlink(node.c_str());
  // As the second user sharing the folder (4242:4343, 2775): a free name is saved, and another
  // owner's 0644 file and a 0660 file of the saver's own group, whose owner is not in it, are
  // both refused and left as they were (the download never replaces a file).
  if (::geteuid() != 0) {
    zel::testing::skipRow("the second user's rows", "they need root (chown, setresuid)");
    return;
  }
  ASSERT_EQ(::chown(folder.path().c_str(), zel::testing::kOtherUid, zel::testing::kSharedGid), 0);
  // Group write lets members of the shared group create files here, and the set-group-ID bit gives
  // new files the folder's group.
  ASSERT_EQ(::chmod(folder.path().c_str(), 02775), 0);
  // One state of the picture's name before the save. A group of 0 marks the row without a file,
  // whose mode is then unused.
  struct Row {
    const char* what;
    mode_t mode;
    gid_t group;  // 0: no file at the name
  };
  for (const Row row : {Row{"a free name", 0, 0}, Row{"another owner's 0644 file", 0644, zel::testing::kSharedGid},
                        Row{"a 0660 file whose owner is not in the group", 0660, zel::testing::kSecondGid}}) {
    SCOPED_TRACE(row.what);
    struct stat before {};
    // The earlier state is recorded only when there is a file; the free-name row never reads it.
    if (row.group != 0) {
      zel::testing::putFile(picture, "an older picture");
      ASSERT_EQ(::chown(picture.c_str(), zel::testing::kOtherUid, row.group), 0);
      ASSERT_EQ(::chmod(picture.c_str(), row.mode), 0);
      ASSERT_EQ(::lstat(picture.c_str(), &before), 0);
    }
    // The result again travels as text: "0" for a completed save, otherwise the error number.
    const zel::testing::OtherUserRun run = zel::testing::asSecondUser([&] {
      CFileIO f;
      try {
        f.OpenNewFile(picture);
        f.WriteBytes({1, 2, 3});
        f.CloseFile();
      } catch (const ErrorRecord& e) {
        return std::to_string(e.number());
      }
      return std::string("0");
    });
    ASSERT_TRUE(run.ran) << run.text;
    struct stat after {};
    ASSERT_EQ(::lstat(picture.c_str(), &after), 0);
    if (row.group == 0) {
      EXPECT_EQ(run.text, "0");
      // The owner shows that the picture was created by the second user and not by the root
      // process running the test.
      EXPECT_EQ(after.st_uid, zel::testing::kSecondUid);
      EXPECT_EQ(after.st_size, 3);
    } else {
      EXPECT_EQ(run.text, std::to_string(CFileIO::errOpening));
      // An unchanged inode rules out a replacement; the owner, mode and bytes checked next rule
      // out a change in place.
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_uid, zel::testing::kOtherUid);
      EXPECT_EQ(after.st_mode & 07777, row.mode);
      EXPECT_EQ(zel::testing::fileBytes(picture), "an older picture");
    }
    ::unlink(picture.c_str());
  }
}
