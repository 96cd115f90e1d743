// Reads every entry of any ZIP archive back and says which are damaged, and what the archive
// holds under each top folder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/archive_reader.h"
#include "core/result.h"

struct DamagedEntry {
  std::string name;
  std::string reason;
};

struct ArchiveCheck {
  uint64_t entries = 0;
  uint64_t bytes = 0;  // the entries' content
  std::vector<DamagedEntry> damaged;
};

// Every entry inflated (or read) in full and its CRC-32 and size checked; the archive's own
// failure (no directory) is the error. `progress(done, total)` counts compressed bytes;
// `cancelled` is asked between pieces and stops the check with the error "已取消".
Result<ArchiveCheck> checkArchive(const std::string& path, const std::function<void(uint64_t, uint64_t)>& progress,
                                  const std::function<bool()>& cancelled);

// One top folder of an archive: how many files (entries that are not folders) and their bytes.
struct ArchiveTop {
  std::string name;
  uint64_t files = 0;
  uint64_t bytes = 0;
};
// The top folders in the order their first entries come.
std::vector<ArchiveTop> archiveTops(const std::vector<ArchiveEntry>& entries);
