// The backup run: one dated archive of the selected browsers' exports, folders and files.
#include "core/backup.h"

#include <algorithm>
#include <memory>
#include <ctime>
#include <deque>
#include <optional>
#include <set>
#include <string_view>
#include <thread>

#include "core/archive_names.h"
#include "core/archive_reader.h"
#include "core/browsers.h"
#include "core/earlier_archive.h"
#include "core/file_names.h"
#include "core/kept_archives.h"
#include "core/leftovers.h"
#include "core/random_tag.h"
#include "core/read_ahead.h"
#include "core/sizes.h"
#include "core/sources.h"
#include "core/written_check.h"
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

// Threads that inflate entries while the run writes (the earlier archive's, the new one's):
// inflating is several times as fast as compressing, so a few keep up.
constexpr unsigned kMostCheckers = 4;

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

// A run writes its archive under "<the archive's name>.<random>.part" until it is complete.
std::string partName(const std::string& archiveName) { return archiveName + "." + randomTag() + ".part"; }

bool namedLikePart(std::string_view name) {
  constexpr std::string_view kEnd = ".part";
  if (!name.ends_with(kEnd)) return false;
  name.remove_suffix(kEnd.size());
  const auto dot = name.rfind('.');
  return dot != std::string_view::npos && namedLikeArchive(name.substr(0, dot));
}

// A walked entry as the run keeps it until it is archived: its path once, with where the
// part below the root begins; the relative path and the name are parts of it.
struct Walked {
  std::string path;
  uint32_t relativeAt = 0;
  uint32_t mode = 0;
  int64_t size = 0, modified = 0;
  bool error = false, unlisted = false, isFolder = false, isLink = false, isRegular = false, infoOk = false,
       cloudOnly = false;

  static Walked of(const plat::WalkEntry& e) {
    return {e.path, static_cast<uint32_t>(e.path.size() - e.relative.size()), e.mode, e.size, e.modified,
            e.error, e.unlisted, e.isFolder, e.isLink, e.isRegular, e.infoOk, e.cloudOnly};
  }
  plat::WalkEntry entry() const {
    plat::WalkEntry e;
    e.path = path;
    e.relative = path.substr(relativeAt);
    if (plat::kBackslashSeparates) std::replace(e.relative.begin(), e.relative.end(), '\\', '/');
    const auto slash = e.relative.rfind('/');
    e.name = e.relative.empty() ? path : slash == std::string::npos ? e.relative : e.relative.substr(slash + 1);
    e.mode = mode;
    e.size = size;
    e.modified = modified;
    e.error = error, e.unlisted = unlisted, e.isFolder = isFolder, e.isLink = isLink, e.isRegular = isRegular;
    e.infoOk = infoOk, e.cloudOnly = cloudOnly;
    return e;
  }
};

// One thing the archive holds under a top folder of its own.
struct Source {
  std::string name;  // as the progress line shows it
  std::string path;  // empty for an export
  std::string html;  // an export's document
  std::string exportName;
  uint32_t storeMode = 0;  // an export: the mode its bookmark stores share
  ManifestItem described;  // what the manifest says of it; files and bytes counted as it is archived
  // Found before anything is archived: one query and, for a folder, one walk serve both the
  // total and the archive.
  plat::Status status;
  std::deque<Walked> walked;  // grows without moving what it holds
  std::size_t firstKey = 0;  // the run's count of its first entry
  std::string top;
};

class Run {
 public:
  Run(ZipWriter& zip, const RunHooks& hooks, std::string partPath, int64_t now, bool includeCloudFiles)
      : zip_(zip), hooks_(hooks), partPath_(std::move(partPath)), now_(now), includeCloud_(includeCloudFiles) {}

  // Unchanged files come from here instead of being compressed again.
  void takeOverFrom(EarlierArchive* earlier) { earlier_ = earlier; }
  // Each entry is checked in the file as soon as it is all there.
  void checkWith(WrittenCheck* check) { check_ = check; }

  // Hands the entries now wholly in the file to the check.
  void checkWritten() {
    if (!check_) return;
    for (const std::size_t n = zip_.entriesInSink(); checked_ < n; ++checked_) {
      check_->add(checked_, zip_.entry(checked_), zip_.bytesInSink());
    }
  }

  bool stopped() {
    if (!stopped_ && hooks_.cancelled && hooks_.cancelled()) stopped_ = true;
    return stopped_ || zip_.failed();
  }
  bool cancelled() const { return stopped_; }
  RunStatus& status() { return status_; }
  // The archive is no more readable by others than the most private of its sources.
  uint32_t archivePermissions() const { return (kOwnerBits | sharedRead_) & ~plat::creationMask(); }

  // One walk at the start, so that the percent never goes backwards; its entries are kept
  // and archived afterwards. Each entry gets a key in the run's order for the read-ahead.
  void survey(std::vector<Source>& sources) {
    std::size_t keys = 0;
    for (auto& s : sources) {
      s.firstKey = keys;  // rising with the sources, even those a cancel leaves unwalked
      if (stopped()) continue;
      if (s.path.empty()) {
        status_.bytesTotal += static_cast<int64_t>(s.html.size());
        ++keys;
        continue;
      }
      s.status = plat::statPath(s.path);
      const auto& st = s.status;
      if (!st.ok || leftInCloud(st.cloudOnly) || !st.isFolder) {
        if (st.ok && !leftInCloud(st.cloudOnly)) status_.bytesTotal += st.size;
        ++keys;
        continue;
      }
      plat::walkTree(s.path, [&](const plat::WalkEntry& e) {
        s.walked.push_back(Walked::of(e));
        if (e.relative.empty() || !e.infoOk) return;
        int64_t size = e.isRegular && !leftInCloud(e.cloudOnly) ? e.size : -1;
        if (e.isLink) {
          const auto target = plat::statPath(e.path);
          if (target.ok && target.isRegular && !leftInCloud(target.cloudOnly)) size = target.size;
        }
        if (size >= 0 && size <= kFolderFileLimit) status_.bytesTotal += size;
      }, true);
      keys += s.walked.size();
    }
    keyCount_ = keys;
  }

  // Reads ahead what the sources will need, on threads of its own, until the run ends.
  void readAhead(const std::vector<Source>& sources) {
    ahead_ = std::make_unique<ReadAhead>(keyCount_, [this, &sources](std::size_t key) {
      return wantFor(sources, key);
    }, earlier_, std::min(plat::processorCount(), kMostCheckers));
  }
  void stopReadingAhead() { ahead_.reset(); }

  void archive(Source& source, std::size_t i, std::size_t n) {
    const std::string& top = source.top;
    counted_ = &source.described;
    counted_->top = top;
    key_ = source.firstKey;
    itemLine_ = "[" + std::to_string(i) + "/" + std::to_string(n) + "] " + source.name;
    report();
    if (source.path.empty()) {
      restrict(source.storeMode);
      if (beginFile(top + "/" + source.exportName, now_, permissionsOf(source.storeMode & 0666))) {
        addBytes(source.html.data(), source.html.size());
      }
      return;
    }
    const auto& st = source.status;
    if (!st.ok) {
      leaveOut(source.path, st.notFound ? "路径不存在" : "无法读取: " + st.error);
    } else if (st.isFolder) {
      archiveFolder(source);
    } else if (leftInCloud(st.cloudOnly)) {
      leaveOut(source.path, kCloudOnlyReason);
    } else {
      archiveFile(fileItem(source), top + "/" + entryName(baseName(source.path)));
    }
  }

  void leaveOut(const std::string& path, std::string reason) {
    status_.leftOut.push_back({path, std::move(reason)});
  }

 private:
  void report() {
    status_.progress.Current = status_.item = itemLine_;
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

  // A file known by its status (a custom file, a link's target) as a walk would report it.
  static plat::WalkEntry asWalked(const std::string& path, const plat::Status& st) {
    plat::WalkEntry item;
    item.path = path;
    item.isRegular = st.isRegular;
    item.modified = st.modified;
    item.mode = st.mode;
    item.size = st.size;
    item.infoOk = true;
    return item;
  }
  static plat::WalkEntry fileItem(const Source& source) { return asWalked(source.path, source.status); }

  // The entry a file below a folder item gets.
  static std::string folderEntryName(const Source& source, const plat::WalkEntry& e) {
    return source.top + "/" + entryPath(e.relative);
  }

  // What the read-ahead should read for `key`: only files that the run will surely read or
  // take over, as far as the walk can tell; the run decides again and reads what it lacks.
  ReadAhead::Want wantFor(const std::vector<Source>& sources, std::size_t key) const {
    using Kind = ReadAhead::Want::Kind;
    ReadAhead::Want want;
    const auto after = std::upper_bound(sources.begin(), sources.end(), key,
                                        [](std::size_t k, const Source& s) { return k < s.firstKey; });
    if (after == sources.begin()) return want;
    const Source& source = *(after - 1);
    const std::size_t index = key - source.firstKey;
    if (source.path.empty() || !source.status.ok || leftInCloud(source.status.cloudOnly)) return want;
    plat::WalkEntry e;
    std::string name;
    if (!source.status.isFolder) {
      if (index != 0 || !source.status.isRegular) return want;
      e = fileItem(source);
      name = source.top + "/" + entryName(baseName(source.path));
      want.root = source.path;
    } else {
      if (index == 0 || index >= source.walked.size()) return want;
      const plat::WalkEntry w = source.walked[index].entry();
      if (w.error || w.isFolder || w.isLink || !w.isRegular || !w.infoOk || w.size > kFolderFileLimit ||
          leftInCloud(w.cloudOnly) || namedLikeArchive(w.name) || namedLikePart(w.name)) {
        return want;
      }
      e = w;
      name = folderEntryName(source, w);
      want.root = source.path;
      want.relative = w.relative;
    }
    want.size = e.size;
    if (earlier_) want.earlier = earlier_->unchanged(name, e.size, e.modified);
    want.kind = want.earlier ? Kind::Earlier : Kind::File;
    return want;
  }

  void archiveFolder(const Source& source) {
    // A selected folder that is a link is followed once; links below it are not.
    for (std::size_t j = 0; j < source.walked.size() && !stopped(); ++j) {
      checkWritten();
      key_ = source.firstKey + j;
      const plat::WalkEntry e = source.walked[j].entry();
      root_ = &source;
      if (e.relative.empty()) {
        restrict(e.mode);
        if (e.unlisted) leaveOut(e.path, "无法读取文件夹");
        continue;
      }
      const std::string name = folderEntryName(source, e);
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
    }
    root_ = nullptr;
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
    plat::WalkEntry file = asWalked(link.path, target);
    file.name = link.name;
    if (!plat::sameFile(file.path, partPath_)) archiveFile(file, name);
  }

  // Reading a file that is only in the cloud downloads it, which only the user may ask for.
  bool leftInCloud(bool cloudOnly) const { return cloudOnly && !includeCloud_; }

  // An archive of ours: one with the program's manifest, or named so in the destination. Each
  // run would otherwise hold every earlier one, doubling day by day.
  bool isEarlierArchive(const plat::WalkEntry& e) const {
    const bool part = namedLikePart(e.name);
    if (!part && !namedLikeArchive(e.name)) return false;
    if (plat::sameFile(plat::parentFolder(e.path), plat::parentFolder(partPath_))) return !isOwnFile(e);
    if (part) return false;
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
    std::unique_ptr<ReadAhead::Slot> slot = ahead_ ? ahead_->take(key_) : nullptr;
    if (earlier_ && e.infoOk && takeOver(e, name, slot.get())) return;
    if (slot && slot->kind != ReadAhead::Want::Kind::File) slot.reset();
    plat::InputFile own;
    plat::InputFile& in = slot ? slot->file : own;
    if (slot ? !slot->opened : !openSource(e, own)) {
      leaveOut(e.path, "无法读取: " + (slot ? slot->error : plat::lastErrorMessage()));
      return;
    }
    restrict(e.mode);
    if (!beginFile(name, e.modified, permissionsOf(e.mode))) return;
    if (slot) {
      addBytes(slot->data.data(), slot->data.size());
      if (slot->readFailed) leaveOut(e.path, "读取中断，只备份了开头部分: " + slot->error);
      if (slot->ended || slot->readFailed) return;
    }
    buffer_.resize(kChunk);
    while (!stopped()) {
      auto n = in.read(buffer_.data(), buffer_.size());
      if (n < 0) leaveOut(e.path, "读取中断，只备份了开头部分: " + plat::lastErrorMessage());
      if (n <= 0) break;
      addBytes(buffer_.data(), static_cast<std::size_t>(n));
    }
  }

  // A file below a folder item is reached through its folders' handles, never through a link.
  bool openSource(const plat::WalkEntry& e, plat::InputFile& in) {
    if (!root_ || e.relative.empty()) return in.open(e);
    if (!tree_ || treeRoot_ != root_->path) {
      tree_ = std::make_unique<plat::TreeFiles>(root_->path);
      treeRoot_ = root_->path;
    }
    return tree_->open(e.relative, in);
  }

  // An unchanged file's entry made of the earlier archive's bytes, checked first (ahead, or
  // here); false when there is none to take or it is damaged, and the file is then compressed
  // from its source.
  bool takeOver(const plat::WalkEntry& e, const std::string& name, const ReadAhead::Slot* slot) {
    const ArchiveEntry* old = earlier_->unchanged(name, e.size, e.modified);
    if (!old) return false;
    const bool checked = slot && slot->kind == ReadAhead::Want::Kind::Earlier;
    if (checked ? !slot->sound : !earlier_->check(*old)) return false;
    restrict(e.mode);
    if (!beginCopied(name, e.modified, permissionsOf(e.mode), old->size, old->crc)) return true;
    bool whole = true;
    if (checked && slot->kept) {
      whole = slot->data.empty() || zip_.writeCopied(slot->data.data(), slot->data.size());
    } else {
      bool copied = false;
      whole = earlier_->copy(*old, [&](const void* data, std::size_t size) { return zip_.writeCopied(data, size); },
                             copied);
    }
    if (whole) {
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
  std::size_t keyCount_ = 0;
  std::size_t key_ = 0;  // the entry being archived, in the run's count
  std::unique_ptr<ReadAhead> ahead_;
  WrittenCheck* check_ = nullptr;
  std::size_t checked_ = 0;  // entries handed to the check
  const Source* root_ = nullptr;  // the folder item being archived
  std::unique_ptr<plat::TreeFiles> tree_;
  std::string treeRoot_;
  std::vector<char> buffer_;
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

Source source(const std::string& name, const std::string& path, const ManifestItem& described) {
  Source s;
  s.name = name;
  s.path = path;
  s.described = described;
  return s;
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
    sources.push_back(source(b.Name + " 书签", "", described));
    sources.back().html = std::move(exported.html);
    sources.back().exportName = exportFileName(b.Name);
    sources.back().storeMode = mode;
  }
  for (const auto& item : state.commonDirs) {
    if (!item.Selected) continue;
    ManifestItem described;
    described.kind = "common";
    described.path = item.Path;
    for (const auto& f : commonFolders()) {
      if (item.Name == f.name) described.key = f.folder;
    }
    sources.push_back(source(item.Name, item.Path, described));
  }
  for (const auto& item : state.customPaths) {
    if (!item.Selected) continue;
    ManifestItem described;
    described.kind = plat::statPath(item.Path).isFolder ? "folder" : "file";
    described.path = item.Path;
    sources.push_back(source(item.Name, item.Path, described));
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
                          RunStatus status, const std::vector<CheckedEntry>& checked) {
  status.progress.Current = status.item = "校验中...";
  const std::string damage =
      verifyArchive(partPath, plat::processorCount(), [&](int64_t percent) {
        status.progress.Percent = percent;
        if (hooks.report) hooks.report(status);
      }, hooks.cancelled, &checked).error;
  // Sound by itself is not enough: every record must say what the writer meant.
  return damage.empty() ? compareWithIntent(partPath, intent) : damage;
}

// Gives the finished archive the name of `stamp` with the first copy number that is free: never
// an existing file's.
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
    archivePath = plat::joinPath({destination, archiveFileName(stamp, k)});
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
  const std::string archiveName = archiveFileName(stamp);
  std::string archivePath = plat::joinPath({destination, archiveName});
  RunStatus status;

  std::string error;
  if (!plat::makeFolders(destination, error)) return failure(status, "无法创建目录: " + error);

  // Written under a name of its own and renamed when complete, so a failed run never
  // leaves a partial archive under an archive's name.
  FileSink sink;
  std::string partPath;
  for (int attempt = 0;; ++attempt) {
    partPath = plat::joinPath({destination, partName(archiveName)});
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
  std::vector<CheckedEntry> checkedWhileWriting;
  {
    WrittenCheck check(partPath, std::clamp(plat::processorCount() / 2, 1u, kMostCheckers));
    ZipWriter zip(sink);
    const auto now = static_cast<int64_t>(std::time(nullptr));
    Run run(zip, hooks, partPath, now, state.includeCloudFiles);
    std::vector<Source> sources = gatherSources(state, run.status());
    EarlierArchive earlier;
    if (!state.fullBackup && earlier.open(destination, hooks.read, ArchiveManifest{})) run.takeOverFrom(&earlier);
    std::vector<std::string> names;
    for (const auto& source : sources) names.push_back(source.name);
    auto tops = distinctTopFolders(names);
    for (std::size_t i = 0; i < sources.size(); ++i) sources[i].top = tops[i];
    run.survey(sources);
    run.readAhead(sources);
    run.checkWith(&check);
    for (std::size_t i = 0; i < sources.size() && !run.stopped(); ++i) {
      run.archive(sources[i], i + 1, sources.size());
      run.checkWritten();
    }
    run.stopReadingAhead();
    cancelled = run.cancelled();
    const std::string comment =
        cancelled || !hooks.describe ? "" : hooks.describe(describeRun(sources, run.status(), now, stamp));
    written = !cancelled && zip.finish(comment);
    if (written) intent = zip.takeIntent();
    if (written) checkedWhileWriting = check.results();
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
  const std::string unsound =
      stop() || !problem.empty() ? "" : verifyWritten(partPath, intent, hooks, status, checkedWhileWriting);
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
