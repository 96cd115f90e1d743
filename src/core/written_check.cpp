// Checking a written archive's entries while the rest is still being written.
#include "core/written_check.h"

#include <algorithm>

namespace {

// The reader's form of the writer's record, as the central header will give it.
ArchiveEntry asRead(const ZipEntryInfo& e) {
  ArchiveEntry a;
  a.rawName = a.name = e.name;
  a.flags = e.flags;
  a.method = e.method;
  a.dosTime = e.dosTime;
  a.crc = e.crc;
  a.compressedSize = e.compressedSize;
  a.size = e.size;
  a.offset = e.offset;
  return a;
}

}  // namespace

WrittenCheck::WrittenCheck(std::string path, unsigned workers) : path_(std::move(path)) {
  files_.resize(std::max(1u, workers));
  pool_ = std::make_unique<JobPool>(std::max(1u, workers), 4096);
}

WrittenCheck::~WrittenCheck() {
  stopping_ = true;
  pool_.reset();
}

void WrittenCheck::add(std::size_t index, const ZipEntryInfo& record, uint64_t limit) {
  {
    std::lock_guard lock(mutex_);
    if (results_.size() <= index) results_.resize(index + 1);
  }
  pool_->submit([this, index, limit, entry = asRead(record)](unsigned worker) {
    if (stopping_) return;
    auto& file = files_[worker];
    std::string error;
    if (!file) {
      file = std::make_unique<ArchiveFile>();
      if (!file->open(path_, error)) file.reset();
    }
    if (!file) return;  // left to the check of the finished archive
    CheckedEntry checked;
    checked.done = true;
    checked.record = CheckedEntry::Record::of(entry);
    verifyEntry(*file, entry, limit, checked.end, checked.error, [this](uint64_t) { return !stopping_; });
    if (stopping_) return;  // stopped part-way: nothing was found
    std::lock_guard lock(mutex_);
    results_[index] = std::move(checked);
  });
}

std::vector<CheckedEntry> WrittenCheck::results() {
  pool_->finish();
  std::lock_guard lock(mutex_);
  return std::move(results_);
}
