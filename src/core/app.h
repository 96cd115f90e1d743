// The application object: its lists, the page's selection and the ten operations the page calls.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/archive_check.h"
#include "core/manifest.h"
#include "core/pickers.h"
#include "core/records.h"
#include "core/settings.h"

// The refusal of a second run in the same window.
inline constexpr const char* kRunBusy = "另一个备份正在进行，请等它结束后再开始。";
#include "core/restore.h"

class App {
 public:
  App() = default;
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  void startup(std::shared_ptr<ShellContext> ctx);

  // The ten operations the page calls.
  std::vector<BrowserInfo> GetBrowsers();
  std::vector<BackupItem> GetCommonDirs();
  std::vector<BackupItem> GetCustomPaths();
  std::vector<DriveInfo> GetDrives();
  // Empty on success, else the error text.
  std::string AddCustomPath(const std::string& path);
  void RemoveCustomPath(int64_t index);
  std::string PickFile();
  std::string PickFolder();
  std::string PickDestFolder();
  BackupProgress StartBackup(const std::string& destination);

  // The page's check boxes. `kind` is "browser" (keyed by name), "common" or
  // "custom" (keyed by path). False when no such record exists.
  bool setSelected(const std::string& kind, const std::string& key, bool selected);

  // Receive the run's record (or its whole status) while it works, and its final status.
  void setProgressListener(std::function<void(const BackupProgress&)> listener);
  void setRunListener(std::function<void(const RunStatus&)> listener);

  // StartBackup with the run's whole outcome: what it left out and the archive's path. With
  // `alone`, a run is refused (kRunBusy) while another one works: one window runs one at a time.
  RunStatus backupTo(const std::string& destination, bool alone = false);
  // The status of the latest run as last reported (every row it has left out so far), or
  // nothing before the first; its progress.Finished tells whether it still works. A page that
  // starts while a run goes on finds it here.
  std::optional<RunStatus> latestRun() const;
  // Stops every run under way; each ends with the record "备份已取消".
  void cancelBackup();
  // Stops every run under way and every run started from now on: the process is ending.
  void endRuns();
  // Cancels the runs under way and waits until they have removed what they wrote, at most
  // `limit`; false when one is still running then.
  bool cancelBackupAndWait(std::chrono::milliseconds limit);
  // True while a run works: a backup, a restore or a check.
  bool backupRunning() const;

  // A restore, or the check of an archive, on the caller's thread: its status goes to the run
  // listener with its kind ("restore", "check"); cancelRestore() stops it, as does the
  // process's end, and cancelBackupAndWait() waits for it too.
  // `directory`: the archive's, as read to place its items.
  RestoreResult restoreRun(const RestoreRequest& request, const ArchiveDirectory& directory);
  Result<ArchiveCheck> checkRun(const std::string& archive);
  void cancelRestore();
  // The restore's dialogs: an archive (.zip), and the folder to restore into; "" when cancelled.
  std::string pickArchive();
  std::string pickRestoreFolder();
  // Shows the folder holding `path` (a restored file) in the file manager; the error, or "".
  std::string showFolder(const std::string& path);

  // Whether runs read files that are only in the cloud (downloading them); off at start.
  void setIncludeCloudFiles(bool include);

  Snapshot snapshot() const;

  // The user's settings: read from `file` now, and written back there on every change. Without
  // this call (the command line) the values live only as long as the process.
  void useSettings(const std::string& file);
  // How many archives each run keeps in its destination; 0 keeps all. Stored with the
  // settings; "" or the text of why it could not be stored.
  int64_t keepLast() const;
  std::string setKeepLast(int64_t count);
  // The folders that runs have written archives into, the latest first (kept with the settings).
  std::vector<std::string> backupFolders() const;
  // The next runs compress every file anew, taking nothing over from an earlier archive.
  void setFullBackup(bool full);

  // How each new archive's manifest is written into its comment (the page protocol's form).
  // And how an earlier archive's manifest is read, so that a repeat run takes its unchanged
  // files over; without it every run compresses every file.
  void setManifestEncoder(ManifestEncoder encoder, ManifestDecoder decoder = {});

 private:
  std::string pick(const DialogRequest& request) const;
  void report(const RunStatus& status);
  // Writes the settings as they are now to their file without holding `mutex_`; "" or the
  // error. Under `saving_`, so that the last copy taken is the last written.
  std::string saveSettings();

  std::mutex saving_;  // taken before `mutex_`, never while holding it
  mutable std::mutex mutex_;  // guards every field below
  std::shared_ptr<ShellContext> ctx_;
  std::vector<BrowserInfo> browsers_;
  std::vector<BackupItem> commonDirs_;
  std::vector<BackupItem> customPaths_;
  bool includeCloudFiles_ = false;
  bool fullBackup_ = false;
  std::string settingsFile_;
  Settings settings_;
  std::function<void(const BackupProgress&)> progressListener_;
  std::function<void(const RunStatus&)> runListener_;
  ManifestEncoder manifestEncoder_;
  ManifestDecoder manifestDecoder_;
  std::optional<RunStatus> latest_;  // grows by the rows each report adds
  std::atomic<uint64_t> cancelRound_{0};  // read by running backups without the lock
  std::atomic<uint64_t> restoreRound_{0};  // the same for restores and checks
  std::atomic<bool> ending_{false};
  int runningBackups_ = 0;
  int runningRestores_ = 0;  // restores and checks: the window waits for these too
  std::condition_variable backupEnded_;
};
