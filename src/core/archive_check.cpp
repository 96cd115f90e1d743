// Reads every entry of any ZIP archive back.
#include "core/archive_check.h"

#include <algorithm>
#include <thread>
#include <unordered_map>

#include "core/archive_readback.h"
#include "platform/machine.h"

// Reads the directory first, marks entries whose data overlap, then has worker threads read each
// entry's content and put its error under the entry's own index. Once the workers are done, the
// errors become a damage list and the sound entries' sizes a total. Separately, archiveTops groups
// directory entries by top folder without opening a file.
Result<ArchiveCheck> checkArchive(const std::string& path, const std::function<void(uint64_t, uint64_t)>& progress,
                                  const std::function<bool()>& cancelled) {
  using Failure = Result<ArchiveCheck>;
  auto dir = readArchiveDirectory(path);
  if (!dir.ok()) return Failure::failure(dir.error);
  const auto& entries = dir.value.entries;
  const uint64_t limit = dir.value.offset;
  const auto overlaps = overlappingEntries(entries);
  uint64_t total = 0;
  // A declared compressed size can exceed the whole file, so each is capped at the directory's
  // offset before it is added.
  for (const auto& e : entries) total += std::min(e.compressedSize, limit);
  ReadBackOptions options;
  options.workers = plat::processorCount();
  options.stopped = cancelled;
  if (progress) {
    progress(0, total);
    options.progress = [&](uint64_t done) { progress(std::min(done, total), total); };
  }
  const ReadBack read = readEntriesBack(path, entries.size(), options,
                                        [&](ArchiveFile& file, std::size_t i, ReadBackRun& run, std::string& error) {
    const ArchiveEntry& e = entries[i];
    uint64_t dataStart = 0;
    if (overlaps[i]) error = "数据与其他条目重叠";
    else if (locateEntryData(file, e, limit, dataStart, error)) {
      readEntryContent(file, e, dataStart, limit, [&run](const char*, std::size_t) { return !run.abandoned; }, error);
    }
    // Damaged and overlapping entries count too, with the same cap as in the total, so that the
    // sum arrives at `total`.
    run.done += std::min(e.compressedSize, limit);
    return error.empty();
  });
  // A stopped run leaves unread entries with empty errors, so it must fail before the loop below
  // takes them for sound.
  if (read.stopped) return Failure::failure("已取消");
  if (!read.openError.empty()) return Failure::failure(read.openError);
  ArchiveCheck check;
  check.entries = entries.size();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!read.errors[i].empty()) check.damaged.push_back({entries[i].name, read.errors[i]});
    else check.bytes += entries[i].size;
  }
  if (progress) progress(total, total);
  return {std::move(check), ""};
}

std::vector<ArchiveTop> archiveTops(const std::vector<ArchiveEntry>& entries) {
  std::vector<ArchiveTop> tops;
  std::unordered_map<std::string, std::size_t> index;
  for (const auto& e : entries) {
    const std::string top = topName(e.name);
    // A new name gets the index that push_back fills next; a known one keeps its index. "a/" and a
    // 5-byte "a/x" give one top with 1 file and 5 bytes.
    auto [it, added] = index.try_emplace(top, tops.size());
    if (added) tops.push_back({top, 0, 0});
    ArchiveTop& t = tops[it->second];
    if (!e.isFolder()) {
      ++t.files;
      t.bytes += e.size;
    }
  }
  return tops;
}
