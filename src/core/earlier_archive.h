// The newest earlier archive of a destination, from which a repeat run takes the compressed
// bytes of files that have not changed since. It is only read, never changed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/archive_reader.h"
#include "core/manifest.h"

class EarlierArchive {
 public:
  // The newest of the destination's own archives whose manifest names the compressor and level
  // that this run uses; false when there is none (or none can be read).
  bool open(const std::string& destination, const ManifestDecoder& decode, const ArchiveManifest& ours);
  const std::string& path() const { return path_; }

  // The entry a file of this name, size and modification time may be taken from: the same
  // name, size and time to the second, and a time older than two seconds before the earlier
  // run started (a file changed in that run's second may look unchanged). Null otherwise.
  const ArchiveEntry* unchanged(const std::string& name, int64_t size, int64_t modified) const;

  // Inflates the entry and checks its CRC-32 and size (the reading the check after writing
  // uses), through `file`: an ArchiveFile of path() of the caller's own, so that entries can be
  // checked on several threads at once. With `keep`, the compressed bytes read are kept there
  // when there are at most `keepLimit` of them, so that one read serves the check and the copy.
  // False when the entry is damaged or cannot be read.
  bool check(ArchiveFile& file, const ArchiveEntry& e, std::vector<char>* keep = nullptr,
             std::size_t keepLimit = 0) const;
  bool check(const ArchiveEntry& e) { return check(file_, e); }
  // Hands the entry's compressed bytes to `sink` as they are, after check() found it sound.
  // False when a read fails or `sink` refuses; `copied` tells whether any bytes went out.
  bool copy(const ArchiveEntry& e, const std::function<bool(const void* data, std::size_t size)>& sink,
            bool& copied);

 private:
  std::string path_;
  ArchiveFile file_;
  ArchiveDirectory dir_;
  std::unordered_map<std::string, std::size_t> byName_;  // names held once only
  int64_t created_ = 0;
};
