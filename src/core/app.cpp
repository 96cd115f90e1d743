// The App: its lists, the page's selection, the ten operations as short forwarders, and the
// restores and checks, told on the run listener and cancelled apart from the backups.
#include "core/app.h"

#include <algorithm>
#include <utility>

#include "core/backup.h"
#include "core/browsers.h"
#include "core/drives.h"
#include "core/file_names.h"
#include "core/sources.h"
#include "platform/platform.h"

namespace {

bool listed(const std::vector<BackupItem>& list, const std::string& path) {
  for (const auto& item : list) {
    if (item.Path == path) return true;
  }
  return false;
}

// Counts a run for those who wait for every run to end.
class RunningRun {
 public:
  RunningRun(std::mutex& mutex, int& running, std::condition_variable& ended)
      : mutex_(mutex), running_(running), ended_(ended) {
    std::lock_guard lock(mutex_);
    ++running_;
  }
  ~RunningRun() {
    {
      std::lock_guard lock(mutex_);
      --running_;
    }
    ended_.notify_all();
  }
  RunningRun(const RunningRun&) = delete;
  RunningRun& operator=(const RunningRun&) = delete;

 private:
  std::mutex& mutex_;
  int& running_;
  std::condition_variable& ended_;
};

}  // namespace

void App::startup(std::shared_ptr<ShellContext> context) {
  std::lock_guard lock(mutex_);
  ctx_ = std::move(context);
}

Snapshot App::snapshot() const {
  std::lock_guard lock(mutex_);
  return {browsers_, commonDirs_, customPaths_, includeCloudFiles_, ::keepLast(settings_), fullBackup_};
}

void App::useSettings(const std::string& file) {
  Settings loaded = Settings::load(file);
  std::lock_guard lock(mutex_);
  settingsFile_ = file;
  settings_ = std::move(loaded);
}

int64_t App::keepLast() const {
  std::lock_guard lock(mutex_);
  return ::keepLast(settings_);
}

std::string App::setKeepLast(int64_t count) {
  {
    std::lock_guard lock(mutex_);
    ::setKeepLast(settings_, count);
  }
  return saveSettings();
}

std::string App::saveSettings() {
  // A save that starts later copies a later state and writes it after this one: two changes
  // in a row reach the file in their order, while page calls go on during the write.
  std::lock_guard saving(saving_);
  std::string file;
  Settings copy;
  {
    std::lock_guard lock(mutex_);
    file = settingsFile_;
    copy = settings_;
  }
  std::string error;
  if (!file.empty() && !copy.save(file, error)) return error;
  return "";
}

void App::setFullBackup(bool full) {
  std::lock_guard lock(mutex_);
  fullBackup_ = full;
}

void App::setIncludeCloudFiles(bool include) {
  std::lock_guard lock(mutex_);
  includeCloudFiles_ = include;
}

void App::setProgressListener(std::function<void(const BackupProgress&)> listener) {
  std::lock_guard lock(mutex_);
  progressListener_ = std::move(listener);
}

void App::setRunListener(std::function<void(const RunStatus&)> listener) {
  std::lock_guard lock(mutex_);
  runListener_ = std::move(listener);
}

void App::report(const RunStatus& status) {
  std::function<void(const BackupProgress&)> progress;
  std::function<void(const RunStatus&)> run;
  {
    std::lock_guard lock(mutex_);
    progress = progressListener_;
    run = runListener_;
    // Only the rows that are new are copied, so a run's reports cost O(rows) here in all. A
    // restore's or a check's status is no backup that a reloaded page could take up.
    if (status.kind == "backup") {
      if (!latest_ || latest_->leftOut.size() > status.leftOut.size()) latest_.emplace();
      static_cast<RunSummary&>(*latest_) = status;
      std::vector<LeftOutItem>& rows = latest_->leftOut;
      rows.insert(rows.end(), status.leftOut.begin() + std::ptrdiff_t(rows.size()), status.leftOut.end());
    }
  }
  // The final record is the operation's own answer; only the whole status follows it.
  if (progress && !status.progress.Finished) progress(status.progress);
  if (run) run(status);
}

bool App::setSelected(const std::string& kind, const std::string& key, bool selected) {
  std::lock_guard lock(mutex_);
  if (kind == "browser") {
    for (auto& b : browsers_) {
      if (b.Name == key) return b.Selected = selected, true;
    }
    return false;
  }
  std::vector<BackupItem>* list = kind == "common"   ? &commonDirs_
                                  : kind == "custom" ? &customPaths_
                                                     : nullptr;
  if (!list) return false;
  for (auto& item : *list) {
    if (item.Path == key) return item.Selected = selected, true;
  }
  return false;
}

std::vector<BrowserInfo> App::GetBrowsers() {
  auto list = detectBrowsers();
  std::lock_guard lock(mutex_);
  browsers_ = list;
  return list;
}

std::vector<BackupItem> App::GetCommonDirs() {
  auto list = listCommonDirs(commonFolderPaths());
  std::lock_guard lock(mutex_);
  commonDirs_ = list;
  return list;
}

std::vector<BackupItem> App::GetCustomPaths() {
  std::lock_guard lock(mutex_);
  return customPaths_;
}

std::vector<DriveInfo> App::GetDrives() { return listDrives(systemDriveLayer()); }

std::string App::AddCustomPath(const std::string& picked) {
  // A NUL would cut the path short at the system's edge and name another place.
  if (picked.find('\0') != std::string::npos) return "路径无效: 含有空字符";
  // One place is listed once, however its path was written.
  const std::string path = plat::absolutePath(picked);
  if (plat::statPath(path).notFound) return "路径不存在: " + picked;
  {
    std::lock_guard lock(mutex_);
    if (listed(customPaths_, path)) return "该路径已添加";
  }
  auto item = customItem(path);
  if (!item.ok()) return item.error;

  // The walk above ran unlocked: an overlapping call may have added the same path meanwhile.
  std::lock_guard lock(mutex_);
  if (listed(customPaths_, path)) return "该路径已添加";
  customPaths_.push_back(std::move(item.value));
  return "";
}

void App::RemoveCustomPath(int64_t index) {
  std::lock_guard lock(mutex_);
  if (index < 0 || index >= static_cast<int64_t>(customPaths_.size())) return;
  customPaths_.erase(customPaths_.begin() + index);
}

std::string App::pick(const DialogRequest& request) const {
  std::shared_ptr<ShellContext> context;
  {
    std::lock_guard lock(mutex_);
    context = ctx_;
  }
  return context ? context->openDialog(request) : "";
}

std::string App::PickFile() { return pick({"选择要备份的文件", false, false, "", ""}); }

std::string App::PickFolder() { return pick({"选择要备份的文件夹", true, false, "", ""}); }

std::string App::pickArchive() { return pick({"选择备份文件", false, false, "ZIP 备份文件 (*.zip)", "*.zip"}); }

std::string App::pickRestoreFolder() { return pick({"选择恢复到的文件夹", true, true, "", ""}); }

std::string App::showFolder(const std::string& path) {
  const FolderToShow place = folderToShow(path);
  if (!place.error.empty()) return place.error;
  std::shared_ptr<ShellContext> context;
  {
    std::lock_guard lock(mutex_);
    context = ctx_;
  }
  return context ? context->showFolder(place) : "此窗口不能打开文件夹。";
}

std::string App::PickDestFolder() { return pick({"选择备份保存位置", true, true, "", ""}); }

BackupProgress App::StartBackup(const std::string& destination) { return backupTo(destination).progress; }

std::vector<std::string> App::backupFolders() const {
  std::lock_guard lock(mutex_);
  return ::backupFolders(settings_);
}

std::optional<RunStatus> App::latestRun() const {
  std::lock_guard lock(mutex_);
  return latest_;
}

RunStatus App::backupTo(const std::string& destination, bool alone) {
  {
    std::lock_guard lock(mutex_);
    if (alone && runningBackups_ > 0) {
      RunStatus refused;
      refused.progress = {"", 0, 0, 0, true, kRunBusy};
      return refused;
    }
    ++runningBackups_;
    // The new run's rows start afresh.
    latest_.emplace();
    latest_->progress.Current = "准备中...";
  }
  const uint64_t round = cancelRound_.load();
  RunHooks hooks{[this](const RunStatus& s) { report(s); },
                 [this, round] { return ending_ || cancelRound_.load() != round; }, {}, {}};
  {
    std::lock_guard lock(mutex_);
    hooks.describe = manifestEncoder_;
    hooks.read = manifestDecoder_;
  }
  RunStatus outcome = runBackup(snapshot(), destination, hooks);
  // The restore view finds this run's archive again after a restart. Saved while the run still
  // counts, so that a window waiting for its runs to end does not end before the file is written.
  if (outcome.progress.Error.empty() && !outcome.archivePath.empty()) {
    {
      std::lock_guard lock(mutex_);
      rememberBackupFolder(settings_, plat::parentFolder(outcome.archivePath));
    }
    saveSettings();  // a folder not remembered is no failure
  }
  {
    std::lock_guard lock(mutex_);
    --runningBackups_;
  }
  backupEnded_.notify_all();
  report(outcome);
  return outcome;
}

void App::cancelBackup() { ++cancelRound_; }

void App::setManifestEncoder(ManifestEncoder encoder, ManifestDecoder decoder) {
  std::lock_guard lock(mutex_);
  manifestEncoder_ = std::move(encoder);
  manifestDecoder_ = std::move(decoder);
}

bool App::backupRunning() const {
  std::lock_guard lock(mutex_);
  return runningBackups_ + runningRestores_ > 0;
}

void App::endRuns() {
  ending_ = true;
  cancelBackup();
  cancelRestore();
}

bool App::cancelBackupAndWait(std::chrono::milliseconds limit) {
  cancelBackup();
  cancelRestore();
  std::unique_lock lock(mutex_);
  return backupEnded_.wait_for(lock, limit, [this] { return runningBackups_ + runningRestores_ == 0; });
}

void App::cancelRestore() { ++restoreRound_; }

RestoreResult App::restoreRun(const RestoreRequest& request, const ArchiveDirectory& directory) {
  RunningRun running(mutex_, runningRestores_, backupEnded_);
  const uint64_t round = restoreRound_.load();
  RestoreHooks hooks;
  hooks.report = [this](const RunStatus& s) {
    RunStatus status = s;
    status.kind = "restore";
    report(status);
  };
  hooks.cancelled = [this, round] { return ending_ || restoreRound_.load() != round; };
  RestoreResult result = restoreArchive(request, directory, hooks);
  RunStatus last;
  last.kind = "restore";
  last.progress.Finished = true;
  last.progress.Percent = result.error.empty() ? 100 : 0;
  last.progress.Error = result.error;
  last.bytesDone = last.bytesTotal = result.bytes;
  last.leftOut = result.notRestored;
  report(last);
  return result;
}

Result<ArchiveCheck> App::checkRun(const std::string& archive) {
  RunningRun running(mutex_, runningRestores_, backupEnded_);
  const uint64_t round = restoreRound_.load();
  const std::string name = baseName(archive);
  RunStatus status;
  status.kind = "check";
  auto progress = [&](uint64_t done, uint64_t total) {
    status.bytesDone = static_cast<int64_t>(done);
    status.bytesTotal = static_cast<int64_t>(total);
    status.progress.Percent = total == 0 ? 100 : static_cast<int64_t>(std::min<uint64_t>(done * 100 / total, 100));
    status.progress.Current = "检查中: " + name;
    report(status);
  };
  auto check = checkArchive(archive, progress, [this, round] { return ending_ || restoreRound_.load() != round; });
  status.progress.Finished = true;
  status.progress.Error = check.error;
  report(status);
  return check;
}
