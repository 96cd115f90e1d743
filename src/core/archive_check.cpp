// Reads every entry of any ZIP archive back.
#include "core/archive_check.h"

#include <unordered_map>

Result<ArchiveCheck> checkArchive(const std::string& path, const std::function<void(uint64_t, uint64_t)>& progress,
                                  const std::function<bool()>& cancelled) {
  using Failure = Result<ArchiveCheck>;
  auto dir = readArchiveDirectory(path);
  if (!dir.ok()) return Failure::failure(dir.error);
  ArchiveFile file;
  std::string error;
  if (!file.open(path, error)) return Failure::failure(error);
  const auto& entries = dir.value.entries;
  const auto overlaps = overlappingEntries(entries);
  uint64_t total = 0, done = 0;
  for (const auto& e : entries) total += std::min(e.compressedSize, dir.value.offset);
  ArchiveCheck check;
  check.entries = entries.size();
  bool stopped = false;
  for (std::size_t i = 0; i < entries.size() && !stopped; ++i) {
    const ArchiveEntry& e = entries[i];
    if (progress) progress(done, total);
    error.clear();
    uint64_t dataStart = 0;
    uint64_t read = 0;
    if (overlaps[i]) {
      error = "数据与其他条目重叠";
    } else if (locateEntryData(file, e, dir.value.offset, dataStart, error)) {
      readEntryContent(file, e, dataStart, dir.value.offset, [&](const char*, std::size_t n) {
        read += n;
        return !(stopped = cancelled && cancelled());
      }, error);
    }
    if (stopped) return Failure::failure("已取消");
    if (!error.empty()) check.damaged.push_back({e.name, error});
    else check.bytes += read;
    done += std::min(e.compressedSize, dir.value.offset);
  }
  if (progress) progress(total, total);
  return {std::move(check), ""};
}

std::vector<ArchiveTop> archiveTops(const std::vector<ArchiveEntry>& entries) {
  std::vector<ArchiveTop> tops;
  std::unordered_map<std::string, std::size_t> index;
  for (const auto& e : entries) {
    const std::string top = topName(e.name);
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
