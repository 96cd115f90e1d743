// Reads a finished ZIP archive back from its file and checks all of it, sharing no code with the writer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/archive_reader.h"
#include "core/result.h"

struct VerifiedArchive {
  uint64_t entries = 0;
  uint64_t dataBytes = 0;  // the entries' inflated bytes
};

// What a check of one entry found before the whole archive was checked (while it was being
// written): the record it was held against, where its bytes end, and "" or the damage.
struct CheckedEntry {
  // Where the entry lies, its flags, method, time, CRC-32 and sizes; its name was held against
  // the local header. Names are left out: a backup's tens of thousands of entries keep these.
  struct Record {
    uint16_t flags = 0, method = 0, time = 0, date = 0;
    uint32_t crc = 0;
    uint64_t offset = 0, compressedSize = 0, size = 0;
    bool operator==(const Record&) const = default;
    static Record of(const ArchiveEntry& e);
  };
  bool done = false;
  Record record;
  uint64_t end = 0;
  std::string error;
};

// Checks the end records (the ZIP64 ones too), every central header against its local
// header and data descriptor, that the entries follow one another without gap from the
// file's start to the central directory, and inflates every entry to check its CRC-32 and
// both sizes. Extra fields may be any well-formed ones; the ZIP64 field is checked.
// `workers` threads share the entries. `progress` is called on the calling thread with
// each new percent: 0 before the file is opened, 100 once all is checked.
// On failure the error tells what is wrong and where (entry, name, offset).
// `stopped`, asked often, ends the check early with a failure once it returns true.
// `checked`, by entry index, spares entries already checked against the very record that
// their central header holds: they are not read again. Their names the caller holds against
// the directory (the backup's check holds every record against what the writer meant).
Result<VerifiedArchive> verifyArchive(const std::string& path, unsigned workers,
                                      const std::function<void(int64_t percent)>& progress,
                                      const std::function<bool()>& stopped = nullptr,
                                      const std::vector<CheckedEntry>* checked = nullptr);

// Checks one entry on its own (the check of a whole archive does it for each): its local header
// against `e`, the central header's values; its data inflated, never reading at or past `limit`,
// against the CRC-32 and both sizes; its data descriptor when it has one. `end` is where the
// entry's bytes end. `step` sees the compressed bytes as they are read; false stops the check.
// On failure the error tells what is wrong, without the entry's name.
bool verifyEntry(ArchiveFile& file, const ArchiveEntry& e, uint64_t limit, uint64_t& end, std::string& error,
                 const std::function<bool(uint64_t consumed)>& step = nullptr);
