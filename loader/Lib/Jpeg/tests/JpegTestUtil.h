// Helpers of the codec tests: scratch folders, test pictures, and running the reference
// tools of the oracle package with an argument vector.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace jpegtest {

// A fresh folder under the system's temporary folder, removed by the destructor.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

 private:
  std::string dir_;
};

std::vector<uint8_t> ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

// A deterministic picture with edges, gradients and noise: 3 (PPM) or 1 (PGM) samples a pixel.
std::vector<uint8_t> MakePicture(int width, int height, int components, unsigned seed = 1);
void WritePnm(const std::string& path, int width, int height, int components,
              const std::vector<uint8_t>& samples);
// Reads a binary PPM/PGM as the reference decoder writes it.
bool ReadPnm(const std::string& path, int* width, int* height, int* components,
             std::vector<uint8_t>* samples);

// Runs a program (looked up in PATH) with the arguments; its standard output goes to
// `stdoutPath` when given. Returns the exit status (-1 when it could not run).
int Run(const std::vector<std::string>& argv, const std::string& stdoutPath = "");

}  // namespace jpegtest
