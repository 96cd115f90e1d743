// The application object: its lists, the page's selection and the ten operations the page calls.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/pickers.h"
#include "core/records.h"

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

  // Receives the run's record while it works.
  void setProgressListener(std::function<void(const BackupProgress&)> listener);

  Snapshot snapshot() const;

 private:
  std::string pick(const DialogRequest& request) const;
  void report(const BackupProgress& progress) const;

  mutable std::mutex mutex_;  // guards every field below
  std::shared_ptr<ShellContext> ctx_;
  std::vector<BrowserInfo> browsers_;
  std::vector<BackupItem> commonDirs_;
  std::vector<BackupItem> customPaths_;
  std::function<void(const BackupProgress&)> progressListener_;
};
