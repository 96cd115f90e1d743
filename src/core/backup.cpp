// The backup run: one dated archive of the selected browsers' exports, folders and files.
#include "core/backup.h"

#include <algorithm>
#include <charconv>
#include <random>
#include <set>
#include <thread>

#include "core/browsers.h"
#include "core/file_names.h"
#include "core/sizes.h"
#include "core/zip_verify.h"
#include "core/zip_writer.h"
#include "platform/platform.h"

namespace {

constexpr int64_t kFolderFileLimit = 524288000;
constexpr std::size_t kChunk = 32 * 1024;

BackupProgress failure(const std::string& text) {
  BackupProgress p;
  p.Finished = true;
  p.Error = text;
  return p;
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

std::string randomSuffix() {
  std::random_device rd;
  std::uniform_int_distribution<uint32_t> dist;
  char buf[16];
  auto res = std::to_chars(buf, buf + sizeof buf, dist(rd), 16);
  return std::string(buf, res.ptr);
}

// Equal top folders would make equal entry names: later ones get " (2)", " (3)", ...
std::vector<std::string> distinctTopFolders(const std::vector<BackupItem>& items) {
  std::set<std::string> original, used;
  for (const auto& item : items) original.insert(sanitize(item.Name));
  std::vector<std::string> tops;
  for (const auto& item : items) {
    std::string top = sanitize(item.Name);
    if (used.count(top)) {
      for (int k = 2;; ++k) {
        std::string candidate = top + " (" + std::to_string(k) + ")";
        if (!used.count(candidate) && !original.count(candidate)) {
          top = candidate;
          break;
        }
      }
    }
    used.insert(top);
    tops.push_back(top);
  }
  return tops;
}

class Run {
 public:
  // `ownFiles`: the archive's temporary and final paths, which a folder walk
  // inside the destination reaches and must leave out.
  Run(ZipWriter& zip, std::function<void(const BackupProgress&)> report,
      std::vector<std::string> ownFiles)
      : zip_(zip), report_(std::move(report)), ownFiles_(std::move(ownFiles)) {}

  void measure(const std::vector<BackupItem>& items) {
    for (const auto& item : items) {
      auto st = plat::statPath(item.Path);
      if (st.ok) total_ += st.isFolder ? dirSize(item.Path) : st.size;
    }
  }

  void announce(std::size_t i, std::size_t n, const std::string& name) {
    std::string line = "[";
    line.append(std::to_string(i)).append("/").append(std::to_string(n)).append("] ").append(name);
    progress_.Current = std::move(line);
    report_(progress_);
  }

  void archiveItem(const BackupItem& item, const std::string& top) {
    auto st = plat::statPath(item.Path);
    if (!st.ok) return;
    if (st.isFolder) archiveFolder(item.Path, top);
    else archiveFile(item.Path, top + "/" + baseName(item.Path), st.isRegular);
  }

 private:
  void archiveFolder(const std::string& root, const std::string& top) {
    plat::walkTree(root, [&](const plat::WalkEntry& e) {
      if (e.error || zip_.failed()) return;
      if (e.relative.empty()) {
        // A root that is a link to a folder is not entered: one empty entry stands for it.
        if (!e.isFolder) zip_.beginFile(top);
        return;
      }
      std::string name = top + "/" + e.relative;
      if (e.isFolder) {
        zip_.addFolder(name + "/");
        return;
      }
      if (e.infoOk && e.size > kFolderFileLimit) return;
      if (isOwnFile(e)) return;
      auto target = plat::statPath(e.path);
      archiveFile(e.path, name, !target.ok || target.isRegular);
    });
  }

  bool isOwnFile(const plat::WalkEntry& e) const {
    for (const auto& own : ownFiles_) {
      if (e.name == baseName(own) && plat::sameFile(e.path, own)) return true;
    }
    return false;
  }

  // A FIFO, socket or device gets an empty entry and is never read.
  void archiveFile(const std::string& path, const std::string& name, bool readable) {
    if (!zip_.beginFile(name) || !readable) return;
    plat::InputFile in;
    if (!in.open(path)) return;
    std::vector<char> buf(kChunk);
    for (;;) {
      auto n = in.read(buf.data(), buf.size());
      if (n <= 0) break;
      copied_ += n;
      if (!zip_.write(buf.data(), static_cast<std::size_t>(n))) break;
      if (total_ > 0) {
        // A file that grows while it is read makes more bytes than were measured.
        int64_t percent = std::min<int64_t>(100, static_cast<int64_t>(static_cast<double>(copied_) / total_ * 100));
        if (percent != progress_.Percent) {
          progress_.Percent = percent;
          report_(progress_);
        }
      }
    }
  }

  ZipWriter& zip_;
  std::function<void(const BackupProgress&)> report_;
  std::vector<std::string> ownFiles_;
  BackupProgress progress_;
  int64_t total_ = 0;
  int64_t copied_ = 0;
};

// The user knows the archive by its own name, not by the temporary one it is written under.
std::string naming(std::string text, const std::string& partPath, const std::string& archivePath) {
  for (auto at = text.find(partPath); at != std::string::npos;
       at = text.find(partPath, at + archivePath.size())) {
    text.replace(at, partPath.size(), archivePath);
  }
  return text;
}

// Reads the finished archive back before it takes its name, so that a disk that lost or
// changed bytes never leaves an archive that cannot be restored. "" when it is sound.
std::string verifyWritten(const std::string& partPath, const std::function<void(const BackupProgress&)>& report) {
  BackupProgress progress;
  progress.Current = "校验中...";
  return verifyArchive(partPath, std::max(1u, std::thread::hardware_concurrency()), [&](int64_t percent) {
           progress.Percent = percent;
           report(progress);
         }).error;
}

void removeExports(const std::vector<BackupItem>& exports) {
  for (const auto& e : exports) {
    plat::removeFile(e.Path);
    plat::removeEmptyFolder(plat::parentFolder(e.Path));
  }
}

}  // namespace

BackupProgress runBackup(const Snapshot& state, const std::string& destination,
                         const std::function<void(const BackupProgress&)>& report) {
  const std::string archiveName = "Vostrelan_" + plat::localStamp() + ".zip";
  const std::string archivePath = plat::joinPath({destination, archiveName});

  std::string error;
  if (!plat::makeFolders(destination, error)) return failure("无法创建目录: " + error);

  // Written under a name of its own and renamed when complete, so a failed run
  // never destroys an earlier archive of the same name.
  FileSink sink;
  std::string partName, partPath;
  for (int attempt = 0;; ++attempt) {
    partName = archiveName + "." + randomSuffix() + ".part";
    partPath = plat::joinPath({destination, partName});
    error.clear();
    if (sink.file.create(partPath, 0666, error)) break;
    if (attempt == 8 || !plat::statPath(partPath).ok) {
      return failure("无法创建ZIP文件: " + naming(error, partPath, archivePath));
    }
  }

  std::vector<BackupItem> items;
  for (const auto& b : state.browsers) {
    if (!b.Found || !b.Selected) continue;
    auto exported = exportBookmarksToHTML(b.Name, b.BookmarkPath);
    if (exported.ok()) items.push_back({exported.value, "browser", b.Name + " 书签", "", false});
  }
  const std::vector<BackupItem> exports = items;
  for (const auto* list : {&state.commonDirs, &state.customPaths}) {
    for (const auto& item : *list) {
      if (item.Selected) items.push_back(item);
    }
  }

  bool written;
  {
    ZipWriter zip(sink);
    Run run(zip, report, {partPath, archivePath});
    run.measure(items);
    auto tops = distinctTopFolders(items);
    for (std::size_t i = 0; i < items.size() && !zip.failed(); ++i) {
      run.announce(i + 1, items.size(), items[i].Name);
      run.archiveItem(items[i], tops[i]);
    }
    written = zip.finish();
  }
  removeExports(exports);

  std::string problem = sink.error;
  std::string closeError;
  if (!sink.file.close(closeError, true) && problem.empty()) problem = closeError;
  if (problem.empty() && !written) problem = "write " + partPath + ": compression failed";
  const std::string unsound = problem.empty() ? verifyWritten(partPath, report) : "";
  if (!unsound.empty()) {
    plat::removeFile(partPath);
    return failure("备份校验失败: " + naming(unsound, partPath, archivePath));
  }
  if (problem.empty()) plat::renameReplace(partPath, archivePath, problem);
  if (!problem.empty()) {
    plat::removeFile(partPath);
    return failure("无法写入ZIP文件: " + naming(problem, partPath, archivePath));
  }

  BackupProgress done;
  done.Current = "备份完成: " + archiveName;
  done.Percent = 100;
  done.Finished = true;
  return done;
}
