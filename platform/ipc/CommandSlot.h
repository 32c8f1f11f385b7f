#pragma once
// The per-user command slot: a short text that one program leaves for another (the
// external shutter's command for the host). It is a file in the per-user runtime folder
// ("vellmar/command-slot", 0600 in a 0700 folder), so only the same user can write or read
// it, and the text outlives the program that wrote it. A write replaces the file whole
// (temporary file, then rename), so a reader sees the old text or the new one, never a mix.
// Readers that must not race a writer take the named mutex kMutexName around the read.

#include <optional>
#include <string>

namespace zel::ipc {

class CommandSlot {
 public:
  static constexpr const char* kMutexName = "ZELClipboardMutex";

  // Puts text into the slot. Throws ErrorRecord 75 when the file cannot be written, naming the
  // file and the whole-file writer's reason.
  static void write(const std::string& text);
  // The slot's text; empty when the slot was never written. Throws ErrorRecord when the
  // file exists but cannot be read.
  static std::string read();
  // Empties the slot (removes the file).
  static void clear();
  static std::string path();
};

}  // namespace zel::ipc
