// Restoring an archive's top folders, safely, whatever the archive holds.
#include "core/restore.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "core/job_pool.h"
#include "core/random_tag.h"
#include "core/restore_modes.h"
#include "core/sizes.h"
#include "platform/machine.h"
#include "platform/placed_folder.h"

namespace {

constexpr const char* kCancelled = "恢复已取消";
constexpr int64_t kReportStep = 1 << 20;
constexpr std::size_t kCompareChunk = 256 * 1024;
constexpr std::size_t kMostWorkers = 8;
constexpr std::size_t kQueuedBatches = 16;  // handed out ahead of the workers: open folders, no data
constexpr std::size_t kBatchFiles = 64;
constexpr uint64_t kBatchBytes = 1 << 20;

// One entry to restore: where it goes below its item's folder.
struct Work {
  std::size_t entry = 0;
  std::size_t item = 0;
  std::vector<std::string> parts;
  bool folder = false;
  bool twin = false;  // its name differs from an earlier entry's only in letter case: kept beside it
};


std::string joined(const std::vector<std::string>& parts, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += (i ? "/" : "") + parts[i];
  return s;
}

std::string temporaryName() { return ".vostrelan-" + randomTag() + ".part"; }

// The entry's modification time: the extended timestamp, else its DOS time read as local time.
bool modifiedOf(const ArchiveEntry& e, int64_t& seconds) {
  if (e.modified) return seconds = *e.modified, true;
  return plat::fromLocalDosTime(e.dosTime, seconds);
}

// The nearest folder of `path` (itself or a parent) that exists.
std::string existingAncestor(std::string path) {
  while (!path.empty() && !plat::statPath(path).isFolder) {
    const std::string parent = plat::parentFolder(path);
    if (parent == path) break;
    path = parent;
  }
  return path;
}

// The key of the folder `parts[0..n)` below item `item`'s: one for every spelling of it.
std::string folderKey(std::size_t item, const std::vector<std::string>& parts, std::size_t n) {
  return std::to_string(item) + "/" + foldCase(joined(parts, n));
}

// The open folders from an item's folder down to the one an entry goes into.
class Chain {
 public:
  // `modes`: the permission bits of the folders the archive has entries for, by folderKey.
  Chain(const std::map<std::string, uint32_t>& modes, uint32_t mask)
      : modes_(modes), defaultMode_(restoredMode(std::nullopt, true, mask)) {}

  bool reset(std::size_t item, const RestoreItem& place, std::string& error) {
    item_ = item;
    open_.clear();
    names_.clear();
    root_ = std::make_shared<plat::PlacedFolder>();
    return root_->open(place.folder, place.createFolder, error);
  }
  // The folder `parts[0..n)` below the item's, made where missing; reuses what is open. The
  // folder stays open for as long as its holders keep it, whatever the chain does next.
  std::shared_ptr<const plat::PlacedFolder> reach(const std::vector<std::string>& parts, std::size_t n, int64_t& made,
                                                  std::string& error) {
    std::size_t k = 0;
    while (k < n && k < names_.size() && names_[k] == parts[k]) ++k;
    open_.resize(k);
    names_.resize(k);
    for (; k < n; ++k) {
      auto child = std::make_shared<plat::PlacedFolder>();
      bool created = false;
      const auto mode = modes_.find(folderKey(item_, parts, k + 1));
      if (!child->openChild(k == 0 ? *root_ : *open_[k - 1], parts[k], created, error,
                            mode == modes_.end() ? defaultMode_ : mode->second)) {
        return nullptr;
      }
      made += created;
      open_.push_back(std::move(child));
      names_.push_back(parts[k]);
    }
    return n == 0 ? root_ : open_[n - 1];
  }

 private:
  const std::map<std::string, uint32_t>& modes_;
  const uint32_t defaultMode_;
  std::size_t item_ = 0;
  std::shared_ptr<plat::PlacedFolder> root_;
  std::vector<std::shared_ptr<plat::PlacedFolder>> open_;
  std::vector<std::string> names_;
};

class Restorer {
 public:
  Restorer(const RestoreRequest& request, const RestoreHooks& hooks, ArchiveFile& file, const ArchiveDirectory& dir)
      : req_(request), hooks_(hooks), file_(file), dir_(dir) {}

  RestoreResult& result() { return r_; }

  // Which entries go where; the others are left out with their reasons.
  std::vector<Work> plan() {
    std::map<std::string, std::size_t> itemOf;
    for (std::size_t i = 0; i < req_.items.size(); ++i) itemOf.emplace(req_.items[i].top, i);
    const auto overlaps = overlappingEntries(dir_.entries);
    std::map<std::string, std::string> settled;  // a folded folder path and the spelling first met
    std::set<std::string> taken;                 // folded paths of the run's files
    std::vector<Work> work;
    for (std::size_t i = 0; i < dir_.entries.size(); ++i) {
      const ArchiveEntry& e = dir_.entries[i];
      const auto item = itemOf.find(topName(e.name));
      if (item == itemOf.end()) continue;
      Work w{i, item->second, {}, e.isFolder(), false};
      const RestoreItem& target = req_.items[w.item];
      EntryPath path = splitEntryName(e.name, req_.windowsNames);
      std::string problem = path.problem;
      if (problem.empty() && e.isLink()) problem = "符号链接，不创建链接";
      if (problem.empty() && !w.folder) {
        if (e.encrypted()) problem = "已加密";
        else if (e.method != 0 && e.method != 8) problem = "不支持的压缩方法 " + std::to_string(e.method);
        else if (overlaps[i]) problem = "数据与其他条目重叠";
      }
      if (!problem.empty()) {
        r_.notRestored.push_back({e.name, problem});
        continue;
      }
      w.parts.assign(path.parts.begin() + 1, path.parts.end());
      if (!w.folder && w.parts.size() <= 1 && !target.fileName.empty()) w.parts = {target.fileName};
      if (w.parts.empty()) {
        if (!w.folder) r_.notRestored.push_back({e.name, "条目没有文件名"});
        continue;
      }
      const std::size_t folders = w.folder ? w.parts.size() : w.parts.size() - 1;
      for (std::size_t k = 0; k < folders; ++k) {
        const auto [at, added] = settled.try_emplace(folderKey(w.item, w.parts, k + 1), w.parts[k]);
        w.parts[k] = at->second;
      }
      if (w.folder) folderModes_.try_emplace(folderKey(w.item, w.parts, w.parts.size()), restoredMode(e.unixMode(), true, mask_));
      if (!w.folder) {
        const std::string folder = std::to_string(w.item) + "/" + foldCase(joined(w.parts, folders)) + "/";
        w.twin = !taken.insert(folder + foldCase(w.parts.back())).second;
        for (int k = 2; w.twin; ++k) {
          const std::string beside = besideName(w.parts.back(), k);
          if (taken.insert(folder + foldCase(beside)).second) {
            w.parts.back() = beside;
            break;
          }
        }
        need_[target.folder] += static_cast<int64_t>(e.size);
        status_.bytesTotal += static_cast<int64_t>(e.size);
      }
      work.push_back(std::move(w));
    }
    return work;
  }

  // Refuses the run before anything is written when a target's volume lacks the room.
  bool roomEnough() {
    std::map<std::string, int64_t> byPlace;
    for (const auto& [folder, bytes] : need_) byPlace[existingAncestor(folder)] += bytes;
    for (const auto& [place, bytes] : byPlace) {
      const int64_t free = plat::freeSpace(place);
      if (free >= 0 && bytes > free) {
        r_.error = "空间不足: 需要 " + formatSize(bytes) + ", " + place + " 只有 " + formatSize(free) + " 可用";
        return false;
      }
    }
    return true;
  }

  // Folders are made here, in the entries' order, so that each exists before anything goes
  // into it; files are inflated and placed by the workers.
  void run(const std::vector<Work>& work) {
    Chain chain(folderModes_, mask_);
    std::size_t current = SIZE_MAX;
    bool itemOpen = false;
    std::vector<const Work*> folders;
    {
      // Each worker reads through a file of its own; without them the run's file serves, on this thread.
      std::vector<ArchiveFile> files(workerCount(work));
      for (auto& f : files) {
        std::string ignored;
        if (!f.open(req_.archive, ignored)) files.clear();
      }
      JobPool pool(static_cast<unsigned>(files.size()), kQueuedBatches);
      // Files go out in batches, so that many small ones cost few hand-overs.
      std::vector<std::pair<std::size_t, std::shared_ptr<const plat::PlacedFolder>>> batch;
      uint64_t batchBytes = 0;
      const auto handOut = [&] {
        if (batch.empty()) return;
        pool.submit([this, &files, &work, taken = std::move(batch)](unsigned worker) {
          for (const auto& file : taken) {
            if (cancelled_) return;
            restoreFile(files.empty() ? file_ : files[worker], *file.second, work[file.first], file.first);
          }
        });
        batch.clear();
        batchBytes = 0;
      };
      for (std::size_t i = 0; i < work.size(); ++i) {
        if (stopped()) break;
        const Work& w = work[i];
        const ArchiveEntry& e = dir_.entries[w.entry];
        if (w.item != current) {
          current = w.item;
          const RestoreItem& item = req_.items[current];
          {
            std::lock_guard lock(mutex_);
            status_.progress.Current = "[" + std::to_string(current + 1) + "/" + std::to_string(req_.items.size()) + "] " + item.top;
            report();
          }
          std::string error;
          itemOpen = chain.reset(current, item, error);
          if (!itemOpen) refuse(i, item.top, "无法打开目标文件夹: " + error);
        }
        if (!itemOpen) continue;
        std::string error;
        auto folder = chain.reach(w.parts, w.folder ? w.parts.size() : w.parts.size() - 1, r_.folders, error);
        if (!folder) {
          refuse(i, e.name, error);
        } else if (w.folder) {
          folders.push_back(&w);
        } else {
          batch.emplace_back(i, std::move(folder));
          batchBytes += e.size;
          if (batch.size() >= kBatchFiles || batchBytes >= kBatchBytes) handOut();
        }
      }
      if (!cancelled_) handOut();
      pool.finish();
    }
    // In the archive's order, whichever worker finished first.
    const auto byWork = [](const auto& a, const auto& b) { return a.first < b.first; };
    std::stable_sort(refused_.begin(), refused_.end(), byWork);
    for (auto& [at, item] : refused_) r_.notRestored.push_back(std::move(item));
    std::sort(written_.begin(), written_.end(), byWork);
    for (auto& [at, file] : written_) r_.written.push_back(std::move(file));
    if (cancelled_) return;
    // Last, so that the files written into them leave their times alone.
    for (const Work* w : folders) setFolderTime(*w, chain, current);
  }

 private:
  // As the request asks, else one per hardware thread; no more than there are files.
  unsigned workerCount(const std::vector<Work>& work) const {
    const auto files = static_cast<std::size_t>(std::count_if(work.begin(), work.end(), [](const Work& w) { return !w.folder; }));
    const unsigned wanted = req_.workers ? req_.workers : plat::processorCount();
    return static_cast<unsigned>(std::min<std::size_t>({wanted, kMostWorkers, files}));
  }

  void refuse(std::size_t at, const std::string& name, std::string reason) {
    std::lock_guard lock(mutex_);
    refused_.push_back({at, {name, std::move(reason)}});
  }

  // Asks the caller, one thread at a time; once true, stays true.
  bool stopped() {
    if (cancelled_) return true;
    std::lock_guard lock(mutex_);
    if (!r_.cancelled && hooks_.cancelled && hooks_.cancelled()) {
      r_.cancelled = true;
      r_.error = kCancelled;
      cancelled_ = true;
    }
    return r_.cancelled;
  }

  // With mutex_ held.
  void report() {
    lastReported_ = status_.bytesDone;
    if (hooks_.report) hooks_.report(status_);
  }

  void addBytes(std::size_t n) {
    std::lock_guard lock(mutex_);
    status_.bytesDone += static_cast<int64_t>(n);
    const int64_t total = std::max(status_.bytesTotal, status_.bytesDone);
    const int64_t percent = total > 0 ? status_.bytesDone * 100 / total : 0;
    if (percent != status_.progress.Percent || status_.bytesDone - lastReported_ >= kReportStep) {
      status_.progress.Percent = percent;
      report();
    }
  }

  bool sameContent(const plat::PlacedFolder& folder, const std::string& name, const ArchiveEntry& e) {
    plat::InputFile in;
    if (!folder.openRead(name, in)) return false;
    std::vector<unsigned char> buf(kCompareChunk);
    uLong crc = 0;
    for (;;) {
      const auto n = in.read(buf.data(), buf.size());
      if (n < 0) return false;
      if (n == 0) break;
      crc = crc32_z(crc, buf.data(), static_cast<std::size_t>(n));
    }
    return crc == e.crc;
  }

  // A name beside `name` that nothing in the folder has.
  static std::string freeBeside(const plat::PlacedFolder& folder, const std::string& name) {
    for (int k = 2;; ++k) {
      std::string beside = besideName(name, k);
      if (!folder.look(beside).exists) return beside;
    }
  }

  // Work `at`, in `folder`: written whole under a temporary name, then given its own.
  void restoreFile(ArchiveFile& file, const plat::PlacedFolder& folder, const Work& w, std::size_t at) {
    const ArchiveEntry& e = dir_.entries[w.entry];
    const auto refused = [&](std::string reason) { refuse(at, e.name, std::move(reason)); };
    const std::string& name = w.parts.back();
    const plat::PlacedEntry there = folder.look(name);
    std::string target = name;
    bool replace = false;
    if (!there.error.empty()) return refused("无法查看已有的文件: " + there.error);
    if (there.exists) {
      if (!w.twin && there.isRegular && static_cast<uint64_t>(there.size) == e.size && sameContent(folder, name, e)) {
        addBytes(static_cast<std::size_t>(e.size));
        std::lock_guard lock(mutex_);
        ++r_.identical;
        return;
      }
      if (!w.twin && req_.conflict == Conflict::Skip) {
        addBytes(static_cast<std::size_t>(e.size));
        std::lock_guard lock(mutex_);
        ++r_.skipped;
        return;
      }
      if (!w.twin && req_.conflict == Conflict::Replace) {
        if (there.isFolder) return refused("已有同名文件夹，未替换");
        replace = true;
      } else {
        target = freeBeside(folder, name);
      }
    }
    const std::string temp = temporaryName();
    std::string error;
    if (!writeTemporary(file, folder, temp, e, error)) {
      folder.remove(temp);
      if (!cancelled_) refused(error);
      return;
    }
    for (int attempt = 0;; ++attempt) {
      bool taken = false;
      if (folder.rename(temp, target, replace, taken, error)) break;
      // Another program, or another worker, took the name meanwhile: the next free one beside it.
      if (!taken || attempt == 100) {
        folder.remove(temp);
        return refused(error);
      }
      target = freeBeside(folder, name);
    }
    std::lock_guard lock(mutex_);
    ++r_.files;
    r_.bytes += static_cast<int64_t>(e.size);
    written_.push_back({at, {w.item, folder.path() + (plat::kBackslashSeparates ? "\\" : "/") + target}});
  }

  bool writeTemporary(ArchiveFile& file, const plat::PlacedFolder& folder, const std::string& temp, const ArchiveEntry& e,
                      std::string& error) {
    plat::PlacedFile out;
    uint64_t dataStart = 0;
    if (!folder.createFile(temp, out, error, restoredMode(e.unixMode(), false, mask_))) return false;
    std::string writeError;
    const bool read = locateEntryData(file, e, dir_.offset, dataStart, error) &&
                      readEntryContent(file, e, dataStart, dir_.offset, [&](const char* data, std::size_t n) {
                        if (stopped() || !out.write(data, n, writeError)) return false;
                        addBytes(n);
                        return true;
                      }, error);
    if (!writeError.empty()) error = "无法写入: " + writeError;
    if (!read) {
      std::string ignored;
      out.close(ignored);
      if (error.empty()) error = kCancelled;
      return false;
    }
    int64_t modified = 0;
    if (modifiedOf(e, modified)) out.setModified(modified);
    if (!out.close(error)) return error = "无法写入: " + error, false;
    return true;
  }

  void setFolderTime(const Work& w, Chain& chain, std::size_t& current) {
    int64_t modified = 0;
    if (!modifiedOf(dir_.entries[w.entry], modified)) return;
    std::string error;
    if (w.item != current) {
      current = w.item;
      if (!chain.reset(current, req_.items[current], error)) return;
    }
    int64_t made = 0;
    if (const auto folder = chain.reach(w.parts, w.parts.size(), made, error)) folder->setModified(modified);
  }

  const RestoreRequest& req_;
  const RestoreHooks& hooks_;
  std::mutex mutex_;  // guards status_, r_ and what follows while the workers run, and the calls of the hooks
  std::vector<std::pair<std::size_t, LeftOutItem>> refused_;  // by work
  std::vector<std::pair<std::size_t, std::pair<std::size_t, std::string>>> written_;
  std::atomic<bool> cancelled_{false};
  ArchiveFile& file_;
  const ArchiveDirectory& dir_;
  RestoreResult r_;
  RunStatus status_;
  std::map<std::string, int64_t> need_;  // bytes each item's folder receives
  std::map<std::string, uint32_t> folderModes_;  // by folderKey
  const uint32_t mask_ = plat::creationMask();
  int64_t lastReported_ = 0;
};

}  // namespace

RestoreResult restoreArchive(const RestoreRequest& request, const RestoreHooks& hooks) {
  auto dir = readArchiveDirectory(request.archive);
  if (!dir.ok()) {
    RestoreResult failed;
    failed.error = "无法读取备份文件: " + dir.error;
    return failed;
  }
  return restoreArchive(request, dir.value, hooks);
}

RestoreResult restoreArchive(const RestoreRequest& request, const ArchiveDirectory& directory,
                             const RestoreHooks& hooks) {
  RestoreResult failed;
  ArchiveFile file;
  std::string error;
  if (!file.open(request.archive, error)) return failed.error = "无法读取备份文件: " + error, failed;
  Restorer restorer(request, hooks, file, directory);
  const std::vector<Work> work = restorer.plan();
  if (restorer.roomEnough()) restorer.run(work);
  return std::move(restorer.result());
}
