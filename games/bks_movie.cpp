/*
 * Copies one movie out of a stage archive into a file of its own. FindBksMovie does the index
 * arithmetic on bytes alone, and ExtractMovieFromBks resolves the names, reads the pairs, copies
 * in pieces and renames the finished file into place.
 */
#include "games/bks_movie.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <system_error>
#include <vector>

#include "games/game_file.h"
#include "games/le_bytes.h"

namespace miravo::games {

std::optional<EntryRange> FindBksMovie(std::span<const uint8_t> pairs, uint64_t fileBytes, uint32_t n) {
  if (n == 0) return std::nullopt;
  // The 64-bit factor keeps a large movie number from overflowing. Movie 3 has its pair at 44 + 16
  // = 60, with the offset there and the size at 64.
  const uint64_t at = kBksPairsStart + uint64_t{8} * (n - 1);
  if (at + 8 > fileBytes || at + 8 > pairs.size()) return std::nullopt;
  const uint32_t offset = *ReadLe32(pairs, static_cast<size_t>(at));
  const uint32_t size = *ReadLe32(pairs, static_cast<size_t>(at + 4));
  if (offset >= fileBytes) return std::nullopt;
  return EntryRange{offset, std::min<uint64_t>(size, fileBytes - offset)};
}

bool ExtractMovieFromBks(const MusicLocation& location, std::u16string_view archive, uint32_t n,
                         std::u16string_view target) {
  namespace fs = std::filesystem;
  const auto targetPath = location.Resolve(target, platform::EntryMustExist::kNo);
  if (!targetPath) return false;
  std::error_code error;
  // symlink_status looks at the link itself, so even a link whose destination is gone counts as
  // present and is left alone.
  if (fs::exists(fs::symlink_status(*targetPath, error))) return true;

  const auto archivePath = location.Resolve(archive);
  if (!archivePath) return false;
  const auto file = GameFile::Open(*archivePath);
  if (!file || n == 0) return false;
  const auto pairs = file->Read(0, kBksPairsStart + uint64_t{8} * n);
  const auto movie = FindBksMovie(pairs, file->size(), n);
  if (!movie) return false;

  fs::path temporary = *targetPath;
  // The process id keeps two processes extracting the same movie from writing to one temporary
  // file.
  temporary += ".part" + std::to_string(::getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    uint64_t done = 0;
    while (out && done < movie->bytes) {
      const auto piece = file->Read(movie->offset + done, std::min<uint64_t>(movie->bytes - done, 1u << 20));
      if (piece.empty()) break;  // the archive shrank: no movie rather than half of one
      out.write(reinterpret_cast<const char*>(piece.data()), static_cast<std::streamsize>(piece.size()));
      done += piece.size();
    }
    // Closing flushes the buffered bytes, so a write error that appears only then is still caught
    // by the check below.
    out.close();
    if (!out || done < movie->bytes) {
      fs::remove(temporary, error);
      return false;
    }
  }
  fs::rename(temporary, *targetPath, error);
  if (error) fs::remove(temporary, error);
  // The file system decides the result, so a target that another process put there meanwhile
  // counts as success.
  return fs::exists(*targetPath, error);
}

}  // namespace miravo::games
