// The files the search for installed games reads: Steam's libraryfolders.vdf,
// a Lutris configuration, and our own found_folders.txt and search stamp.
// What they give must keep the promises of their readers.
#include <string>

#include "games/found_folders.h"
#include "games/installed_game_search.h"
#include "games/steam_library_folders.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace miravo::games;
  miravo::fuzz::FuzzInput in(data, size);
  const uint8_t choice = in.Byte();
  const auto bytes = in.Rest();
  switch (choice % 4) {
    case 0:
      for (const std::filesystem::path& folder : SteamLibraryFolders(bytes)) {
        const std::string& text = folder.native();
        if (text.empty() || text.front() != '/' || text.find('\0') != std::string::npos) __builtin_trap();
        for (const std::filesystem::path& component : folder) {
          if (component == "..") __builtin_trap();
        }
      }
      break;
    case 1:
      for (const char* section : {"", "game", "system"}) {
        if (const auto value = LutrisConfigValue(bytes, section, "prefix"); value && value->empty())
          __builtin_trap();
      }
      break;
    case 2: {
      const FoundFolders found = ParseFoundFolders(bytes);
      for (const FoundFolder& entry : found.entries) {
        if (!FindGame(entry.game) || !CanRecordFolder(entry.folder)) __builtin_trap();
      }
      // What is written reads back as the same entries.
      const std::string text = FormatFoundFolders(found);
      const FoundFolders again =
          ParseFoundFolders(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
      if (again.entries.size() != found.entries.size()) __builtin_trap();
      for (size_t i = 0; i < found.entries.size(); ++i) {
        if (again.entries[i].folder != found.entries[i].folder ||
            again.entries[i].where != found.entries[i].where) {
          __builtin_trap();
        }
      }
      break;
    }
    case 3:
      if (const auto stamp = ParseSearchStamp(bytes)) {
        if (stamp->items.size() > kMaxSearchStampItems) __builtin_trap();
        const std::string text = FormatSearchStamp(*stamp);
        // A key or path with a tab or line break cannot have been read.
        const auto again = ParseSearchStamp(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        if (!again || again->key != stamp->key || again->games != stamp->games || again->items != stamp->items) {
          __builtin_trap();
        }
      }
      break;
  }
  return 0;
}
