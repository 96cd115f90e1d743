// Checks each entry of an archive still being written as soon as all its bytes are in the file,
// on worker threads, so that the check overlaps the writing: it reads the file, never the
// writer's buffers, and holds each entry against the writer's record of it. The check of the
// finished archive then reads only what is left, and holds the directory against those records.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/job_pool.h"
#include "core/zip_layout.h"
#include "core/zip_verify.h"

class WrittenCheck {
 public:
  WrittenCheck(std::string path, unsigned workers);
  ~WrittenCheck();  // ends the checks under way
  WrittenCheck(const WrittenCheck&) = delete;
  WrittenCheck& operator=(const WrittenCheck&) = delete;

  // Checks entry `index` as `record` says it is; its bytes all lie before `limit` in the file.
  // Waits while many checks are queued.
  void add(std::size_t index, const ZipEntryInfo& record, uint64_t limit);
  // Waits for every check handed out; then what each found, by entry index (once: they move out).
  std::vector<CheckedEntry> results();

 private:
  const std::string path_;
  std::mutex mutex_;
  std::vector<CheckedEntry> results_;
  std::vector<std::unique_ptr<ArchiveFile>> files_;  // one per worker, opened at its first check
  std::atomic<bool> stopping_{false};
  std::unique_ptr<JobPool> pool_;  // last: its threads end before what they use
};
