// Rebuilding a folder's playlist (listing, document, writing the file through a temporary
// file and a rename) for a folder of 10,000 files, against a bare listing of the same folder: the
// directory read alone, as `ls -U` does it, and `ls -U` itself as a process.
#include <benchmark/benchmark.h>


#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "PlaylistDocument.h"

namespace fs = std::filesystem;

namespace {

struct Folder {
  Folder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "slidora-bench-XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
    // Three in four files are pictures, as in a camera's download folder with side files.
    for (int i = 0; i < 10000; ++i) {
      const char* ext = i % 4 == 3 ? ".txt" : (i % 2 ? ".JPG" : ".tif");
      std::ofstream(path + "/IMG_" + std::to_string(100000 + i) + ext) << 'x';
    }
  }
  ~Folder() { fs::remove_all(path); }
  std::string path;
};

Folder& folder() {
  static Folder f;
  return f;
}

void BM_RebuildPlaylist(benchmark::State& state) {
  const std::string dir = folder().path + "/";
  for (auto _ : state) {
    std::vector<std::string> names;
    slidora::listPictures(dir, names);
    const QByteArray bytes = slidora::PlaylistDocument::build("1000", names).serialize();
    slidora::replaceFile(dir + "ZELss.xml", bytes);
    benchmark::DoNotOptimize(bytes.size());
  }
}
BENCHMARK(BM_RebuildPlaylist)->Unit(benchmark::kMillisecond);

// The steps of a rebuild on their own: the listing, and the document built and written to
// memory.
void BM_ListPictures(benchmark::State& state) {
  const std::string dir = folder().path + "/";
  for (auto _ : state) {
    std::vector<std::string> names;
    slidora::listPictures(dir, names);
    benchmark::DoNotOptimize(names.size());
  }
}
BENCHMARK(BM_ListPictures)->Unit(benchmark::kMillisecond);

void BM_BuildAndSerialize(benchmark::State& state) {
  std::vector<std::string> names;
  slidora::listPictures(folder().path + "/", names);
  for (auto _ : state) {
    const QByteArray bytes = slidora::PlaylistDocument::build("1000", names).serialize();
    benchmark::DoNotOptimize(bytes.size());
  }
}
BENCHMARK(BM_BuildAndSerialize)->Unit(benchmark::kMillisecond);

void BM_Build(benchmark::State& state) {
  std::vector<std::string> names;
  slidora::listPictures(folder().path + "/", names);
  for (auto _ : state) benchmark::DoNotOptimize(slidora::PlaylistDocument::build("1000", names).root());
}
BENCHMARK(BM_Build)->Unit(benchmark::kMillisecond);

void BM_BareListing(benchmark::State& state) {
  const std::string dir = folder().path;
  for (auto _ : state) {
    std::size_t n = 0;
    DIR* d = ::opendir(dir.c_str());
    while (dirent* e = ::readdir(d)) n += e->d_name[0] != 0;
    ::closedir(d);
    benchmark::DoNotOptimize(n);
  }
}
BENCHMARK(BM_BareListing)->Unit(benchmark::kMillisecond);

void BM_LsU(benchmark::State& state) {
  const std::string dir = folder().path;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t pid = 0;
    char* argv[] = {const_cast<char*>("ls"), const_cast<char*>("-U"), const_cast<char*>(dir.c_str()), nullptr};
    if (posix_spawnp(&pid, "ls", &actions, nullptr, argv, environ) != 0) state.SkipWithError("no ls");
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  posix_spawn_file_actions_destroy(&actions);
}
BENCHMARK(BM_LsU)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
