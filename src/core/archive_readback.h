// Reads an archive's entries back on worker threads, each with a file of its own: the one loop
// that the backup's check after writing and the `check` command share.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/archive_reader.h"

// What a check of one entry may use while the loop runs.
struct ReadBackRun {
  std::atomic<uint64_t> done{0};         // compressed bytes read so far, by every worker
  std::atomic<bool> abandoned{false};    // the loop was stopped: entries under way end too
};

// Checks entry `index` through `file`; false with `error` when it is damaged.
using EntryCheck = std::function<bool(ArchiveFile& file, std::size_t index, ReadBackRun& run, std::string& error)>;

struct ReadBackOptions {
  unsigned workers = 1;
  // No entry starts after a damaged one is found, so that the lowest damaged entry is always
  // among those checked; otherwise every entry is checked.
  bool stopAtDamage = false;
  // Called on the calling thread with `run.done` as it grows.
  std::function<void(uint64_t done)> progress;
  // Asked often on the calling thread; true stops the loop.
  std::function<bool()> stopped;
};

struct ReadBack {
  std::vector<std::string> errors;  // one per entry: "" when sound (or not checked)
  std::string openError;            // a worker could not open the file or start
  bool stopped = false;
};

// Runs `check` on entries 0 to `count` - 1 of the archive at `path`.
ReadBack readEntriesBack(const std::string& path, std::size_t count, const ReadBackOptions& options,
                         const EntryCheck& check);
