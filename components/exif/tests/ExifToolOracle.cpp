/*
 * Runs the exiftool command on a picture and parses its verbose text into directory entries with
 * tag, type, count, address and raw bytes. RunProgram collects the whole output first; RunExifTool
 * then tries each line against five patterns and ignores lines that match none. Between lines it
 * remembers the directory name at each depth and the entry being filled, so an entry line must
 * come before its tag line, and that before its hex rows. Failures are thrown as exceptions.
 */
#include "ExifToolOracle.h"

#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// argv needs at least the program name, which is looked up on PATH. No shell is involved, so
// spaces in a path need no quoting. Only standard output is returned.
std::string RunProgram(const std::vector<std::string>& argv) {
  int fds[2];
  if (pipe(fds) != 0)
    throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  std::vector<char*> args;
  for (const auto& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid;
  const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent keeps its write end open, the read loop below would never see the end of the
  // output.
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    throw std::runtime_error("cannot start " + argv[0]);
  }
  std::string out;
  char buf[65536];
  ssize_t n;
  // Reading to the end has to come before waitpid: a child that fills the pipe would block and
  // never exit.
  while ((n = read(fds[0], buf, sizeof buf)) > 0)
    out.append(buf, std::size_t(n));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(argv[0] + " failed");
  return out;
}

namespace {

std::uint16_t TypeNumber(const std::string& name) {
  static const std::map<std::string, std::uint16_t> types = {
      {"int8u", 1},  {"string", 2},  {"int16u", 3},      {"int32u", 4},
      {"rational64u", 5}, {"int8s", 6}, {"undef", 7},    {"int16s", 8},
      {"int32s", 9}, {"rational64s", 10}, {"float", 11}, {"double", 12},
  };
  auto it = types.find(name);
  if (it == types.end())
    throw std::runtime_error("unknown exiftool type " + name);
  return it->second;
}

// Each nesting level is printed as a bar and a space, so "| | " gives 4 / 2 = 2.
std::size_t Depth(const std::string& bars) { return bars.size() / 2; }

} // namespace

ExifToolListing RunExifTool(const std::string& path) {
  const std::string text = RunProgram({"exiftool", "-v5", path});
  static const std::regex order(R"(^  ExifByteOrder = (II|MM)$)");
  static const std::regex dir(R"(^  ((?:\| )*)\+ \[(\w+) directory with \d+ entries\]$)");
  static const std::regex entry(R"(^  ((?:\| )+)(\d+)\)\s+(\S+)(?: = (.*)| \(SubDirectory\) -->)?$)");
  static const std::regex tag(
      R"(^  (?:\| )+\s*- Tag 0x([0-9a-f]{4}) \(\d+ bytes, (\w+)\[(\d+)\])");
  static const std::regex hex(R"(^  (?:\| )+\s+([0-9a-f]{4,8}): ((?:[0-9a-f]{2} )*[0-9a-f]{2}))");

  ExifToolListing listing;
  std::vector<std::string> stack; // directory name by depth
  ExifToolEntry* current = nullptr;
  bool valueStarted = false;
  std::istringstream lines(text);
  std::string line;
  std::smatch m;
  while (std::getline(lines, line)) {
    if (std::regex_match(line, m, order)) {
      listing.byteOrder = m[1];
    } else if (std::regex_match(line, m, dir)) {
      const std::size_t depth = Depth(m[1]);
      // Drops the names of deeper directories that have ended.
      stack.resize(depth + 1);
      stack[depth] = m[2];
      current = nullptr;
    } else if (std::regex_search(line, m, tag)) {
      if (!current)
        continue;
      current->tag = std::uint16_t(std::stoul(m[1], nullptr, 16));
      current->type = TypeNumber(m[2]);
      current->count = std::uint32_t(std::stoul(m[3]));
      valueStarted = true;
    } else if (std::regex_search(line, m, hex)) {
      if (!current || !valueStarted)
        continue;
      // Only the first hex row sets the address; later rows just append bytes.
      if (current->bytes.empty())
        current->address = std::stoull(m[1], nullptr, 16);
      std::istringstream pairs(m[2]);
      std::string pair;
      while (pairs >> pair)
        current->bytes.push_back(std::uint8_t(std::stoul(pair, nullptr, 16)));
    } else if (std::regex_match(line, m, entry)) {
      // Entries stand one bar deeper than their directory's header. The pattern demands at least
      // one bar, so this cannot go below 0.
      const std::size_t depth = Depth(m[1]) - 1;
      if (depth >= stack.size())
        throw std::runtime_error("entry outside a directory: " + line);
      ExifToolEntry e;
      e.directory = stack[depth];
      e.name = m[3];
      e.shown = m[4];
      listing.entries.push_back(e);
      // The next push_back may move the entries, but current is replaced right after it.
      current = &listing.entries.back();
      valueStarted = false;
    }
  }
  return listing;
}
