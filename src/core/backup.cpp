// The backup run: one dated archive of the selected browsers' exports, folders and files.
#include "core/backup.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "core/archive_names.h"
#include "core/archive_reader.h"
#include "core/browsers.h"
#include "core/earlier_archive.h"
#include "core/file_names.h"
#include "core/kept_archives.h"
#include "core/leftovers.h"
#include "core/sizes.h"
#include "core/sources.h"
#include "core/zip_intent.h"
#include "core/zip_verify.h"
#include "core/zip_writer.h"
#include "platform/machine.h"
#include "platform/platform.h"

namespace {

constexpr int64_t kFolderFileLimit = 524288000;
constexpr std::size_t kChunk = 32 * 1024;
// Bytes read between two reports of the same item.
constexpr int64_t kReportStep = 1 << 20;

const char* const kCancelled = "备份已取消";

// Read access for group and others that an archive may give at most (0644 with the owner's).
constexpr uint32_t kSharedReadBits = 0044;
constexpr uint32_t kOwnerBits = 0600;

// A source's permission bits for its entry, where the system has them.
std::optional<uint16_t> permissionsOf(uint32_t mode) {
  if (mode == 0) return std::nullopt;
  return static_cast<uint16_t>(mode & 0777);
}

// The archive file as the writer's sink; keeps the first error's text.
class FileSink : public ZipSink {
 public:
  plat::OutputFile file;
  std::string error;
  bool write(const void* data, std::size_t size) override {
    return error.empty() && file.write(data, size, error);
  }
};

// "1 820": digits in groups of three, as the progress line shows counts.
std::string grouped(int64_t n) {
  std::string digits = std::to_string(n), out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
    out += digits[i];
  }
  return out;
}

std::string randomSuffix() {
  std::random_device rd;
  std::uniform_int_distribution<uint32_t> dist;
  char buf[16];
  auto res = std::to_chars(buf, buf + sizeof buf, dist(rd), 16);
  return std::string(buf, res.ptr);
}

// One thing the archive holds under a top folder of its own.
struct Source {
  std::string name;  // as the progress line shows it
  std::string path;  // empty for an export
  std::string html;  // an export's document
  std::string exportName;
  uint32_t storeMode = 0;  // an export: the mode its bookmark stores share
  ManifestItem described;  // what the manifest says of it; files and bytes counted as it is archived
};

class Run {
 public:
  Run(ZipWriter& zip, const RunHooks& hooks, std::string partPath, int64_t now, bool includeCloudFiles)
      : zip_(zip), hooks_(hooks), partPath_(std::move(partPath)), now_(now), includeCloud_(includeCloudFiles) {}

  // Unchanged files come from here instead of being compressed again.
  void takeOverFrom(EarlierArchive* earlier) { earlier_ = earlier; }

  bool stopped() {
    if (!stopped_ && hooks_.cancelled && hooks_.cancelled()) stopped_ = true;
    return stopped_ || zip_.failed();
  }
  bool cancelled() const { return stopped_; }
  RunStatus& status() { return status_; }
  // The archive is no more readable by others than the most private of its sources.
  uint32_t archivePermissions() const { return (kOwnerBits | sharedRead_) & ~plat::creationMask(); }

  // One walk at the start, so that the percent never goes backwards.
  void measure(const std::vector<Source>& sources) {
    for (const auto& s : sources) {
      if (stopped()) return;
      if (s.path.empty()) {
        status_.bytesTotal += static_cast<int64_t>(s.html.size());
        continue;
      }
      auto st = plat::statPath(s.path);
      if (!st.ok || leftInCloud(st.cloudOnly)) continue;
      if (!st.isFolder) {
        status_.bytesTotal += st.size;
        continue;
      }
      plat::walkTree(s.path, [&](const plat::WalkEntry& e) {
        if (e.relative.empty() || !e.infoOk) return;
        int64_t size = e.isRegular && !leftInCloud(e.cloudOnly) ? e.size : -1;
        if (e.isLink) {
          const auto target = plat::statPath(e.path);
          if (target.ok && target.isRegular && !leftInCloud(target.cloudOnly)) size = target.size;
        }
        if (size >= 0 && size <= kFolderFileLimit) status_.bytesTotal += size;
      }, true);
    }
  }

  void archive(Source& source, const std::string& top, std::size_t i, std::size_t n) {
    counted_ = &source.described;
    counted_->top = top;
    itemLine_ = "[" + std::to_string(i) + "/" + std::to_string(n) + "] " + source.name;
    report();
    if (source.path.empty()) {
      restrict(source.storeMode);
      if (beginFile(top + "/" + source.exportName, now_, permissionsOf(source.storeMode & 0666))) {
        addBytes(source.html.data(), source.html.size());
      }
      return;
    }
    auto st = plat::statPath(source.path);
    if (!st.ok) {
      leaveOut(source.path, st.notFound ? "路径不存在" : "无法读取: " + st.error);
    } else if (st.isFolder) {
      archiveFolder(source.path, top);
    } else if (leftInCloud(st.cloudOnly)) {
      leaveOut(source.path, kCloudOnlyReason);
    } else {
      plat::WalkEntry item;
      item.path = source.path;
      item.isRegular = st.isRegular;
      item.modified = st.modified;
      item.mode = st.mode;
      item.size = st.size;
      item.infoOk = true;
      archiveFile(item, top + "/" + entryName(baseName(source.path)));
    }
  }

  void leaveOut(const std::string& path, std::string reason) {
    status_.leftOut.push_back({path, std::move(reason)});
  }

 private:
  void report() {
    status_.progress.Current = itemLine_;
    if (status_.takenOver > 0) status_.progress.Current += " · 沿用 " + grouped(status_.takenOver) + " 个未变文件";
    lastReported_ = status_.bytesDone;
    if (hooks_.report) hooks_.report(status_);
  }

  void restrict(uint32_t mode) {
    if (mode != 0) sharedRead_ &= mode;
  }

  // Every file entry counts toward its item in the manifest.
  template <typename... Args>
  bool beginFile(Args&&... args) {
    const bool begun = zip_.beginFile(std::forward<Args>(args)...);
    counted_->files += begun;
    return begun;
  }

  void archiveFolder(const std::string& root, const std::string& top) {
    // A selected folder that is a link is followed once; links below it are not.
    plat::walkTree(root, [&](const plat::WalkEntry& e) {
      if (stopped()) return;
      if (e.relative.empty()) {
        restrict(e.mode);
        if (e.unlisted) leaveOut(e.path, "无法读取文件夹");
        return;
      }
      const std::string name = top + "/" + entryPath(e.relative);
      if (e.error) {
        leaveOut(e.path, "无法读取");
      } else if (e.isFolder) {
        restrict(e.mode);
        if (e.unlisted) leaveOut(e.path, "无法读取文件夹");
        else zip_.addFolder(name + "/", e.modified, permissionsOf(e.mode));
      } else if (e.isLink) {
        archiveLink(e, name);
      } else if (e.infoOk && e.size > kFolderFileLimit) {
        leaveOut(e.path, "超过 500 MB，文件夹中的大文件不备份");
      } else if (leftInCloud(e.cloudOnly)) {
        leaveOut(e.path, kCloudOnlyReason);
      } else if (isEarlierArchive(e)) {
        leaveOut(e.path, "较早的备份文件，未重复备份");
      } else if (!isOwnFile(e)) {
        archiveFile(e, name);
      }
    }, true);
  }

  // A link to a file is archived with its target's content; a link to a folder is not
  // followed, so that no walk can loop or leave the folders the user chose.
  void archiveLink(const plat::WalkEntry& link, const std::string& name) {
    const auto target = plat::statPath(link.path);
    if (!target.ok) {
      leaveOut(link.path, target.notFound ? "链接目标不存在" : "无法读取: " + target.error);
      return;
    }
    if (target.isFolder) return leaveOut(link.path, "链接，未跟随");
    if (target.size > kFolderFileLimit) return leaveOut(link.path, "超过 500 MB，文件夹中的大文件不备份");
    if (leftInCloud(target.cloudOnly)) return leaveOut(link.path, kCloudOnlyReason);
    plat::WalkEntry file;
    file.path = link.path;
    file.name = link.name;
    file.isRegular = target.isRegular;
    file.modified = target.modified;
    file.mode = target.mode;
    file.size = target.size;
    file.infoOk = true;
    if (!plat::sameFile(file.path, partPath_)) archiveFile(file, name);
  }

  // Reading a file that is only in the cloud downloads it, which only the user may ask for.
  bool leftInCloud(bool cloudOnly) const { return cloudOnly && !includeCloud_; }

  // An archive of ours: one with the program's manifest, or named so in the destination. Each
  // run would otherwise hold every earlier one, doubling day by day.
  bool isEarlierArchive(const plat::WalkEntry& e) const {
    if (!e.name.starts_with("Vostrelan_") || !(e.name.ends_with(".zip") || e.name.ends_with(".part"))) return false;
    if (plat::sameFile(plat::parentFolder(e.path), plat::parentFolder(partPath_))) return !isOwnFile(e);
    if (!e.name.ends_with(".zip")) return false;
    const auto comment = readArchiveComment(e.path);
    return comment.ok() && carriesManifest(comment.value);
  }

  bool isOwnFile(const plat::WalkEntry& e) const {
    return e.name == baseName(partPath_) && plat::sameFile(e.path, partPath_);
  }

  // A FIFO, socket or device gets an empty entry and is never read; a file that cannot be
  // opened gets no entry at all.
  void archiveFile(const plat::WalkEntry& e, const std::string& name) {
    if (!e.isRegular) {
      beginFile(name, e.modified, permissionsOf(e.mode));
      return;
    }
    if (earlier_ && e.infoOk && takeOver(e, name)) return;
    plat::InputFile in;
    if (!in.open(e)) {
      leaveOut(e.path, "无法读取: " + plat::lastErrorMessage());
      return;
    }
    restrict(e.mode);
    if (!beginFile(name, e.modified, permissionsOf(e.mode))) return;
    std::vector<char> buf(kChunk);
    while (!stopped()) {
      auto n = in.read(buf.data(), buf.size());
      if (n < 0) leaveOut(e.path, "读取中断，只备份了开头部分: " + plat::lastErrorMessage());
      if (n <= 0) break;
      addBytes(buf.data(), static_cast<std::size_t>(n));
    }
  }

  // An unchanged file's entry made of the earlier archive's bytes, checked first; false when
  // there is none to take or it is damaged, and the file is then compressed from its source.
  bool takeOver(const plat::WalkEntry& e, const std::string& name) {
    const ArchiveEntry* old = earlier_->unchanged(name, e.size, e.modified);
    if (!old) return false;
    bool begun = false, copied = false;
    const bool whole = earlier_->copy(*old, [&](const void* data, std::size_t size) {
      if (!begun) {
        begun = true;
        restrict(e.mode);
        if (!beginCopied(name, e.modified, permissionsOf(e.mode), old->size, old->crc)) return false;
      }
      return zip_.writeCopied(data, size);
    }, copied);
    if (!begun && !whole) return false;  // damaged: nothing went out
    if (!begun) {  // an empty file's entry has no data at all
      restrict(e.mode);
      begun = beginCopied(name, e.modified, permissionsOf(e.mode), old->size, old->crc);
    }
    if (begun && whole) {
      ++status_.takenOver;
      status_.bytesDone += e.size;
      counted_->bytes += e.size;
      advance();
    }
    // A read that failed half-way leaves a broken entry, which the check after writing finds.
    return true;
  }

  template <typename... Args>
  bool beginCopied(Args&&... args) {
    const bool begun = zip_.beginCopiedFile(std::forward<Args>(args)...);
    counted_->files += begun;
    return begun;
  }

  void advance() {
    const int64_t total = std::max(status_.bytesTotal, status_.bytesDone);
    const int64_t percent = total > 0 ? status_.bytesDone * 100 / total : 0;
    if (percent != status_.progress.Percent || status_.bytesDone - lastReported_ >= kReportStep) {
      status_.progress.Percent = percent;
      report();
    }
  }

  void addBytes(const char* data, std::size_t size) {
    for (std::size_t at = 0; at < size && !stopped(); at += kChunk) {
      const std::size_t n = std::min(kChunk, size - at);
      if (!zip_.write(data + at, n)) return;
      status_.bytesDone += static_cast<int64_t>(n);
      counted_->bytes += static_cast<int64_t>(n);
      advance();
    }
  }

  ZipWriter& zip_;
  const RunHooks& hooks_;
  std::string partPath_;
  int64_t now_;
  bool includeCloud_;
  RunStatus status_;
  ManifestItem* counted_ = nullptr;  // the item being archived
  EarlierArchive* earlier_ = nullptr;
  std::string itemLine_;
  int64_t lastReported_ = 0;
  bool stopped_ = false;
  uint32_t sharedRead_ = kSharedReadBits;
};

RunStatus failure(RunStatus status, const std::string& text) {
  status.progress = {};
  status.progress.Finished = true;
  status.progress.Error = text;
  status.archivePath.clear();
  return status;
}

// The user knows the archive by its own name, not by the temporary one it is written under.
std::string naming(std::string text, const std::string& partPath, const std::string& archivePath) {
  for (auto at = text.find(partPath); at != std::string::npos;
       at = text.find(partPath, at + archivePath.size())) {
    text.replace(at, partPath.size(), archivePath);
  }
  return text;
}

// Browsers first, in their order, then the common folders and the custom items.
std::vector<Source> gatherSources(const Snapshot& state, RunStatus& status) {
  std::vector<Source> sources;
  for (const auto& b : state.browsers) {
    if (!b.Found || !b.Selected) continue;
    // A profile that cannot be read is left out by itself; the browser's others still go in.
    auto exported = exportBookmarks(b.Name, b.BookmarkPath);
    status.leftOut.insert(status.leftOut.end(), exported.leftOut.begin(), exported.leftOut.end());
    if (exported.html.empty()) continue;
    uint32_t mode = 0;
    for (const auto& store : exported.stores) {
      const uint32_t m = plat::statPath(store).mode;
      if (m != 0) mode = mode == 0 ? m : mode & m;
    }
    ManifestItem described;
    described.kind = "browser";
    described.browser = b.Name;
    described.bookmarks = b.BookmarkCount;
    sources.push_back({b.Name + " 书签", "", std::move(exported.html), exportFileName(b.Name), mode, described});
  }
  for (const auto& item : state.commonDirs) {
    if (!item.Selected) continue;
    ManifestItem described;
    described.kind = "common";
    described.path = item.Path;
    for (const auto& f : commonFolders()) {
      if (item.Name == f.name) described.key = f.folder;
    }
    sources.push_back({item.Name, item.Path, "", "", 0, described});
  }
  for (const auto& item : state.customPaths) {
    if (!item.Selected) continue;
    ManifestItem described;
    described.kind = plat::statPath(item.Path).isFolder ? "folder" : "file";
    described.path = item.Path;
    sources.push_back({item.Name, item.Path, "", "", 0, described});
  }
  return sources;
}

// The manifest of a finished run: the machine, the items as archived, what was left out.
ArchiveManifest describeRun(const std::vector<Source>& sources, const RunStatus& status, int64_t now,
                            const std::string& stamp) {
  ArchiveManifest m;
  m.program = VOSTRELAN_VERSION;
  m.created = now;
  // "YYYY-MM-DD_HHMM" as a person writes it.
  m.localTime = stamp.size() == 15 ? stamp.substr(0, 10) + " " + stamp.substr(11, 2) + ":" + stamp.substr(13, 2) : stamp;
  m.computer = plat::computerName();
  m.user = plat::userName();
  m.system = plat::systemName();
  for (const auto& s : sources) m.items.push_back(s.described);
  m.leftOut = status.leftOut;
  return m;
}

// Reads the finished archive back before it takes its name, so that a disk that lost or
// changed bytes never leaves an archive that cannot be restored. "" when it is sound.
std::string verifyWritten(const std::string& partPath, const ZipWriter::Intent& intent, const RunHooks& hooks,
                          RunStatus status) {
  status.progress.Current = "校验中...";
  const std::string damage =
      verifyArchive(partPath, std::max(1u, std::thread::hardware_concurrency()), [&](int64_t percent) {
        status.progress.Percent = percent;
        if (hooks.report) hooks.report(status);
      }, hooks.cancelled).error;
  // Sound by itself is not enough: every record must say what the writer meant.
  return damage.empty() ? compareWithIntent(partPath, intent) : damage;
}

// "Vostrelan_<stamp>.zip", then "Vostrelan_<stamp> (2).zip" and on: never an existing file.
bool placeArchive(const std::string& partPath, const std::string& destination,
                  const std::string& stamp, std::string& archivePath, std::string& error) {
  // After the archives of this minute, never in a gap an earlier one left: the numbers keep
  // the order in which the archives were made, which keeping the last N relies on.
  int first = 1;
  std::vector<plat::ListEntry> present;
  plat::listFolder(destination, present);
  for (const auto& entry : present) {
    const auto name = parseArchiveName(entry.name);
    if (name && name->stamp == stamp) first = std::max(first, name->copy + 1);
  }
  for (int k = first; k <= first + 1000; ++k) {
    std::string name = "Vostrelan_" + stamp + (k == 1 ? "" : " (" + std::to_string(k) + ")") + ".zip";
    archivePath = plat::joinPath({destination, name});
    bool taken = false;
    error.clear();
    if (plat::renameNew(partPath, archivePath, taken, error)) return true;
    if (!taken) return false;
  }
  return false;
}

}  // namespace

RunStatus runBackup(const Snapshot& state, const std::string& destination, const RunHooks& hooks) {
  const std::string stamp = plat::localStamp();
  const std::string archiveName = "Vostrelan_" + stamp + ".zip";
  std::string archivePath = plat::joinPath({destination, archiveName});
  RunStatus status;

  std::string error;
  if (!plat::makeFolders(destination, error)) return failure(status, "无法创建目录: " + error);

  // Written under a name of its own and renamed when complete, so a failed run never
  // leaves a partial archive under an archive's name.
  FileSink sink;
  std::string partPath;
  for (int attempt = 0;; ++attempt) {
    partPath = plat::joinPath({destination, archiveName + "." + randomSuffix() + ".part"});
    error.clear();
    // Private while it is written; it gets its own permissions once complete.
    if (sink.file.create(partPath, kOwnerBits, error)) {
      leftovers::add(partPath);
      break;
    }
    if (attempt == 8 || !plat::statPath(partPath).ok) {
      return failure(status, "无法创建ZIP文件: " + naming(error, partPath, archivePath));
    }
  }

  bool written = false, cancelled = false;
  ZipWriter::Intent intent;
  {
    ZipWriter zip(sink);
    const auto now = static_cast<int64_t>(std::time(nullptr));
    Run run(zip, hooks, partPath, now, state.includeCloudFiles);
    std::vector<Source> sources = gatherSources(state, run.status());
    EarlierArchive earlier;
    if (!state.fullBackup && earlier.open(destination, hooks.read, ArchiveManifest{})) run.takeOverFrom(&earlier);
    run.measure(sources);
    std::vector<std::string> names;
    for (const auto& source : sources) names.push_back(source.name);
    auto tops = distinctTopFolders(names);
    for (std::size_t i = 0; i < sources.size() && !run.stopped(); ++i) {
      run.archive(sources[i], tops[i], i + 1, sources.size());
    }
    cancelled = run.cancelled();
    const std::string comment =
        cancelled || !hooks.describe ? "" : hooks.describe(describeRun(sources, run.status(), now, stamp));
    written = !cancelled && zip.finish(comment);
    if (written) intent = zip.intent();
    status = std::move(run.status());
    std::string ignored;  // an archive that stays 0600 is only more private
    if (written) sink.file.setPermissions(run.archivePermissions(), ignored);
  }

  // A cancel counts up to the moment the archive has its name, and a moment after: the run
  // that reports "备份已取消" never keeps an archive.
  const auto stop = [&] { return cancelled || (cancelled = hooks.cancelled && hooks.cancelled()); };
  const auto removePart = [&] {
    plat::removeFile(partPath);
    leftovers::drop(partPath);
  };
  std::string problem = cancelled ? "" : sink.error;
  std::string closeError;
  if (!sink.file.close(closeError, !cancelled) && problem.empty() && !cancelled) problem = closeError;
  if (!cancelled && problem.empty() && !written) problem = "write " + partPath + ": compression failed";
  const std::string unsound = stop() || !problem.empty() ? "" : verifyWritten(partPath, intent, hooks, status);
  if (!unsound.empty() && !stop()) {
    removePart();
    return failure(std::move(status), "备份校验失败: " + naming(unsound, partPath, archivePath));
  }
  bool placed = false;
  if (!stop() && problem.empty()) placed = placeArchive(partPath, destination, stamp, archivePath, problem);
  if (placed && stop()) plat::removeFile(archivePath);
  if (placed) leftovers::drop(partPath);
  if (cancelled || !problem.empty()) {
    if (!placed) removePart();
    return failure(std::move(status),
                   cancelled ? kCancelled : "无法写入ZIP文件: " + naming(problem, partPath, archivePath));
  }

  // Only now that the new archive is sound and has its name may older ones go.
  if (state.keepLast > 0) {
    auto pruned = removeOldArchives(archivePath, state.keepLast);
    status.removedArchives = std::move(pruned.removed);
    status.unremovedArchives = std::move(pruned.failed);
  }
  status.progress.Current = "备份完成: " + baseName(archivePath);
  status.progress.Percent = 100;
  status.progress.Finished = true;
  status.progress.Error.clear();
  status.archivePath = archivePath;
  return status;
}
