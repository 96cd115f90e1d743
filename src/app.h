// The application object and the records that travel between page and backend.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

using Json = nlohmann::ordered_json;

struct BackupItem {
  std::string Path;
  std::string Type;
  std::string Name;
  std::string Size;
  bool Selected = false;
};

struct BrowserInfo {
  std::string Name;
  std::string BookmarkPath;
  bool Found = false;
  int64_t BookmarkCount = 0;
  bool Selected = true;
};

struct DriveInfo {
  std::string Letter;
  std::string Label;
  std::string Type;
  std::string Size;
  std::string Free;
};

struct BackupProgress {
  std::string Current;
  int64_t Percent = 0;
  int64_t Total = 0;
  int64_t Done = 0;
  bool Finished = false;
  std::string Error;
};

void to_json(Json& j, const BackupItem& v);
void to_json(Json& j, const BrowserInfo& v);
void to_json(Json& j, const DriveInfo& v);
void to_json(Json& j, const BackupProgress& v);

// What the pickers need of the window shell.
struct DialogRequest {
  std::string title;
  bool folder = false;       // choose a folder instead of a file
  bool createFolders = false;
};
class ShellContext {
 public:
  virtual ~ShellContext() = default;
  // The chosen absolute path, or "" when cancelled or failed. Blocks until the dialog closes.
  virtual std::string openDialog(const DialogRequest& request) = 0;
};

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

  // Internal: the page's check boxes. `kind` is "browser" (keyed by name),
  // "common" or "custom" (keyed by path). False when no such record exists.
  bool setSelected(const std::string& kind, const std::string& key, bool selected);

  // Internal: receives the run's record while it works.
  void setProgressListener(std::function<void(const BackupProgress&)> listener);

  // Internal operations used by GetBrowsers and the run.
  std::pair<int64_t, bool> readFirefoxBookmarks();
  std::pair<int64_t, std::string> countFirefoxSQLite(const std::string& path);  // error "" when none
  int64_t countJSONBookmarks(const std::string& path);
  // The written file's path, or "" and the error.
  std::pair<std::string, std::string> exportBookmarksToHTML(const std::string& name,
                                                            const std::string& bookmarkPath);

  struct Snapshot {
    std::vector<BrowserInfo> browsers;
    std::vector<BackupItem> commonDirs;
    std::vector<BackupItem> customPaths;
  };
  Snapshot snapshot() const;

 private:
  std::shared_ptr<ShellContext> context() const;
  void report(const BackupProgress& progress) const;

  mutable std::mutex mutex_;  // guards every field below
  std::shared_ptr<ShellContext> ctx;
  std::vector<BrowserInfo> browsers;
  std::vector<BackupItem> commonDirs;
  std::vector<BackupItem> customPaths;
  std::function<void(const BackupProgress&)> progressListener_;
};

// The last element of a path by the Windows base-name rule (a root gives "\").
std::string baseName(const std::string& path);
