/*
 * Gives the codec tests their surroundings: a temporary folder tied to an object's lifetime,
 * whole-file reading and writing, a repeatable test picture, binary PGM and PPM files, and a way
 * to run external programs. A typical path is to make a picture, write it as PNM, run a tool on it
 * and read the tool's output back for comparison. The file writers report no errors, so a failed
 * write shows up only when the file is used.
 */
#include "JpegTestUtil.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

// POSIX leaves it to the program to declare this variable; Run passes it on so that the child gets
// the same environment.
extern char** environ;

namespace jpegtest {

ScratchDir::ScratchDir() {
  std::string tmpl = std::filesystem::temp_directory_path().string() + "/jpegtest-XXXXXX";
  // mkdtemp replaces the X characters in place, so it needs a writable buffer with a terminating
  // zero.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back(0);
  if (!mkdtemp(buf.data()))
    std::abort();
  dir_ = buf.data();
}

ScratchDir::~ScratchDir() {
  // The error_code overload keeps the destructor from throwing on a file system error; a folder
  // that cannot be removed is left behind.
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> MakePicture(int width, int height, int components, unsigned seed) {
  std::vector<uint8_t> p(static_cast<size_t>(width) * height * components);
  unsigned state = seed * 2654435761u + 12345u;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      state = state * 1103515245u + 12345u;
      // Noise from -4 to 3 is drawn once per pixel and shared by its components.
      int noise = static_cast<int>((state >> 16) & 7) - 4;
      for (int c = 0; c < components; ++c) {
        int v;
        switch (c) {
          case 0: v = (x * 255) / (width > 1 ? width - 1 : 1); break;
          case 1: v = (y * 255) / (height > 1 ? height - 1 : 1); break;
          default: v = 128 + ((x * 3 + y * 5) % 64) - 32; break;
        }
        // Inverts a disc around the centre to get a curved edge. Its radius is a quarter of the
        // width: at width 64 the limit is 4096 / 16 = 256, or 16 squared.
        if ((x - width / 2) * (x - width / 2) + (y - height / 2) * (y - height / 2) <
            (width * width) / 16)
          v = 255 - v;
        v += noise;
        p[(static_cast<size_t>(y) * width + x) * components + c] =
            static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
      }
    }
  }
  return p;
}

void WritePnm(const std::string& path, int width, int height, int components,
              const std::vector<uint8_t>& samples) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << (components == 1 ? "P5" : "P6") << "\n" << width << " " << height << "\n255\n";
  out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size()));
}

// On failure the size outputs may already have been overwritten, while `samples` is untouched.
bool ReadPnm(const std::string& path, int* width, int* height, int* components,
             std::vector<uint8_t>* samples) {
  std::vector<uint8_t> bytes = ReadFile(path);
  size_t pos = 0;
  // Skips leading white space and comments, then stops on the white space after the token without
  // consuming it.
  auto token = [&]() {
    std::string t;
    while (pos < bytes.size()) {
      char c = static_cast<char>(bytes[pos]);
      if (c == '#') {
        while (pos < bytes.size() && bytes[pos] != '\n')
          ++pos;
      } else if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
        if (!t.empty())
          break;
        ++pos;
      } else {
        t += c;
        ++pos;
      }
    }
    return t;
  };
  std::string magic = token();
  if (magic != "P5" && magic != "P6")
    return false;
  *components = magic == "P5" ? 1 : 3;
  *width = std::atoi(token().c_str());
  *height = std::atoi(token().c_str());
  if (std::atoi(token().c_str()) != 255)
    return false;
  // Exactly one byte may be skipped, since the first sample can itself have the value of a space
  // or newline. For "P5\n2 1\n255\n" the position goes from 10 to 11, where the samples start.
  ++pos;  // the single white space after the maximum value
  size_t n = static_cast<size_t>(*width) * *height * *components;
  if (pos + n > bytes.size())
    return false;
  samples->assign(bytes.begin() + static_cast<long>(pos), bytes.begin() + static_cast<long>(pos + n));
  return true;
}

int Run(const std::vector<std::string>& argv, const std::string& stdoutPath) {
  std::vector<char*> args;
  // The pointers borrow from `argv`, which must hold at least the program name. The list has to
  // end with a null pointer.
  for (const std::string& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!stdoutPath.empty())
    posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
  pid_t pid;
  // Failure comes back as the return value, not through errno.
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0)
    return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) < 0)
    return -1;
  // A child ended by a signal has no exit status and is also reported as -1.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace jpegtest
