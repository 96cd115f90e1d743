// Taking unchanged files over from the newest earlier archive of a destination.
#include "core/earlier_archive.h"

#include <algorithm>
#include <vector>

#include "core/kept_archives.h"
#include "core/zip_layout.h"

namespace {

// A file changed within this many seconds before the earlier run started may have changed
// again in the same second after it was read.
constexpr int64_t kRacySeconds = 2;
// The most that copy() holds in memory at a time, however large the entry is.
constexpr std::size_t kCopyChunk = 256 * 1024;

}  // namespace

// Candidates with an unreadable comment, no decodable manifest or other settings are passed over.
// The first that matches settles the search: if its directory or file cannot be opened, the answer
// is false and no older archive is tried.
bool EarlierArchive::open(const std::string& destination, const ManifestDecoder& decode,
                          const ArchiveManifest& ours) {
  if (!decode) return false;
  for (const auto& candidate : ownArchives(destination)) {
    const auto comment = readArchiveComment(candidate);
    if (!comment.ok()) continue;
    const auto manifest = decode(comment.value);
    if (!manifest || manifest->compressor != ours.compressor || manifest->level != ours.level) continue;
    auto dir = readArchiveDirectory(candidate);
    std::string error;
    if (!dir.ok() || !file_.open(candidate, error)) return false;
    path_ = candidate;
    created_ = manifest->created;
    dir_ = std::move(dir.value);
    std::unordered_map<std::string, int> seen;
    for (std::size_t i = 0; i < dir_.entries.size(); ++i) {
      // The count outlives the erase, so a third entry of the same name finds 3, not 1, and cannot
      // bring the name back.
      if (++seen[dir_.entries[i].rawName] == 1) byName_[dir_.entries[i].rawName] = i;
      else byName_.erase(dir_.entries[i].rawName);  // which one is which file cannot be told
    }
    return true;
  }
  return false;
}

// The result points into dir_, so it is good only while this object lives and its directory is not
// replaced.
const ArchiveEntry* EarlierArchive::unchanged(const std::string& name, int64_t size, int64_t modified) const {
  const auto found = byName_.find(name);
  if (found == byName_.end()) return nullptr;
  const ArchiveEntry& e = dir_.entries[found->second];
  if (e.method != kZipMethodDeflate || e.encrypted() || e.isFolder() || !e.modified) return nullptr;
  // A negative size would turn into a huge unsigned number in the cast, hence the separate test
  // for it.
  if (*e.modified != modified || e.size != static_cast<uint64_t>(size) || size < 0) return nullptr;
  // With created_ at 1000, a file modified at 997 may be taken over, while one modified at 998 or
  // later is refused.
  if (modified >= created_ - kRacySeconds) return nullptr;
  return &e;
}

bool EarlierArchive::check(ArchiveFile& file, const ArchiveEntry& e, std::vector<char>* keep,
                          std::size_t keepLimit) const {
  uint64_t dataStart = 0;
  std::string error;
  if (!locateEntryData(file, e, dir_.offset, dataStart, error)) return false;
  // An entry above the limit leaves `keep` untouched, old content included, so the caller has to
  // compare compressedSize with the limit before using it.
  const bool keeping = keep && e.compressedSize <= keepLimit;
  if (keeping) keep->clear(), keep->reserve(e.compressedSize);
  // A stream that ends before the entry's compressed size would carry other bytes into the copy.
  uint64_t read = 0;
  const auto tap = [&](const char* data, std::size_t size) {
    read += size;
    if (keeping) keep->insert(keep->end(), data, data + size);
  };
  return readEntryContent(file, e, dataStart, dir_.offset, [](const char*, std::size_t) { return true; }, error,
                          tap) &&
         read == e.compressedSize;
}

bool EarlierArchive::copy(const ArchiveEntry& e, const std::function<bool(const void*, std::size_t)>& sink,
                          bool& copied) {
  copied = false;
  uint64_t dataStart = 0;
  std::string error;
  if (!locateEntryData(file_, e, dir_.offset, dataStart, error)) return false;
  // The data has to end before the directory begins: with the directory at 1000 and data from 900,
  // 100 bytes pass and 101 are refused before any are read.
  if (e.compressedSize > dir_.offset - dataStart) return false;
  std::vector<char> buf(kCopyChunk);
  uint64_t left = e.compressedSize;
  uint64_t at = dataStart;
  while (left > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(left, buf.size()));
    if (!file_.readAt(at, buf.data(), n)) return false;
    // Set before the sink runs, because a sink that refuses may already have taken part of the
    // chunk. False with `copied` still false therefore means that nothing was handed over.
    copied = true;
    if (!sink(buf.data(), n)) return false;
    at += n;
    left -= n;
  }
  return true;
}
