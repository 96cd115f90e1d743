// The App: its lists, the records' JSON forms and the list operations.
#include "app.h"

#include <cctype>

#include "backup.h"
#include "drives.h"
#include "platform.h"

// Turns the records into JSON for the page and keeps the lists of folders and paths that the user
// picks from. One mutex guards the lists, the shell context and the progress listener; slow disk
// walks and the listener itself run outside it, and results are stored under a fresh lock. A
// common folder can be ticked only after GetCommonDirs has filled its list, since setSelected
// searches what is stored.
void to_json(Json& j, const BackupItem& v) {
  j = Json{{"path", v.Path}, {"type", v.Type}, {"name", v.Name}, {"size", v.Size},
           {"selected", v.Selected}};
}

void to_json(Json& j, const BrowserInfo& v) {
  j = Json{{"name", v.Name}, {"bookmarkPath", v.BookmarkPath}, {"found", v.Found},
           {"bookmarkCount", v.BookmarkCount}, {"selected", v.Selected}};
}

void to_json(Json& j, const DriveInfo& v) {
  j = Json{{"letter", v.Letter}, {"label", v.Label}, {"type", v.Type}, {"size", v.Size},
           {"free", v.Free}};
}

void to_json(Json& j, const BackupProgress& v) {
  j = Json{{"current", v.Current}, {"percent", v.Percent}, {"total", v.Total},
           {"done", v.Done}, {"finished", v.Finished}, {"error", v.Error}};
}

void App::startup(std::shared_ptr<ShellContext> context) {
  std::lock_guard lock(mutex_);
  ctx = std::move(context);
}

std::shared_ptr<ShellContext> App::context() const {
  std::lock_guard lock(mutex_);
  return ctx;
}

// All three lists are copied under one lock, so they show the same moment and the caller can read
// them without locking.
App::Snapshot App::snapshot() const {
  std::lock_guard lock(mutex_);
  return {browsers, commonDirs, customPaths};
}

void App::setProgressListener(std::function<void(const BackupProgress&)> listener) {
  std::lock_guard lock(mutex_);
  progressListener_ = std::move(listener);
}

void App::report(const BackupProgress& progress) const {
  // The listener is copied and then called unlocked: the mutex is not recursive, so a listener
  // that calls back into snapshot() would otherwise deadlock.
  std::function<void(const BackupProgress&)> listener;
  {
    std::lock_guard lock(mutex_);
    listener = progressListener_;
  }
  if (listener) listener(progress);
}

bool App::setSelected(const std::string& kind, const std::string& key, bool selected) {
  std::lock_guard lock(mutex_);
  if (kind == "browser") {
    for (auto& b : browsers) {
      if (b.Name == key) return b.Selected = selected, true;
    }
    return false;
  }
  std::vector<BackupItem>* list = kind == "common"   ? &commonDirs
                                  : kind == "custom" ? &customPaths
                                                     : nullptr;
  // An unknown kind leaves the pointer null and counts as no such record.
  if (!list) return false;
  for (auto& item : *list) {
    if (item.Path == key) return item.Selected = selected, true;
  }
  return false;
}

std::vector<BackupItem> App::GetCommonDirs() {
  static const std::pair<const char*, const char*> kFolders[] = {
      {"Desktop", "桌面"}, {"Documents", "文档"}, {"Downloads", "下载"},
      {"Pictures", "图片"}, {"Music", "音乐"},    {"Videos", "视频"}};
  const std::string profile = plat::getEnv("USERPROFILE");
  std::vector<BackupItem> list;
  for (const auto& [folder, name] : kFolders) {
    std::string path = plat::joinPath({profile, folder});
    // A folder that cannot be read by stat is skipped, so the list may hold fewer than six.
    if (!plat::statPath(path).ok) continue;
    list.push_back({path, "common", name, formatSize(dirSize(path)), false});
  }
  // The sizes are measured before locking; the stored list is replaced whole, with every item
  // unselected.
  std::lock_guard lock(mutex_);
  commonDirs = list;
  return list;
}

std::vector<BackupItem> App::GetCustomPaths() {
  std::lock_guard lock(mutex_);
  return customPaths;
}

namespace {

bool isSeparator(char c) { return c == '/' || (plat::kBackslashSeparates && c == '\\'); }

// Compares exact text, so "/a" and "/a/" count as different paths. For customPaths the caller must
// hold mutex_.
bool listed(const std::vector<BackupItem>& list, const std::string& path) {
  for (const auto& item : list) {
    if (item.Path == path) return true;
  }
  return false;
}

}  // namespace

// On Windows-style paths "C:\" loses its slash, then its drive, and the empty rest gives "\";
// "\\server\share\dir" is cut to "\dir" and gives "dir".
std::string baseName(const std::string& path) {
  std::string rest = path;
  while (!rest.empty() && isSeparator(rest.back())) rest.pop_back();
  if (plat::kBackslashSeparates) {
    if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) {
      rest.erase(0, 2);
    } else if (rest.size() > 2 && isSeparator(rest[0]) && isSeparator(rest[1])) {
      // \\server\share: the volume ends after the share name.
      auto server = rest.find_first_of("\\/", 2);
      auto share = server == std::string::npos ? server : rest.find_first_of("\\/", server + 1);
      rest = share == std::string::npos ? "" : rest.substr(share);
    }
  }
  auto last = rest.find_last_of(plat::kBackslashSeparates ? "\\/" : "/");
  if (last != std::string::npos) rest.erase(0, last + 1);
  return rest.empty() ? "\\" : rest;
}

std::string App::AddCustomPath(const std::string& path) {
  if (plat::statPath(path).notFound) return "路径不存在: " + path;
  {
    std::lock_guard lock(mutex_);
    // An early check that spares a known path the size walk; the one after the walk decides.
    if (listed(customPaths, path)) return "该路径已添加";
  }
  BackupItem item{path, "custom", baseName(path), "", true};
  auto st = plat::statPath(path);
  // If stat fails for another reason than absence, the path is still added, with an empty size.
  if (st.ok) item.Size = formatSize(st.isFolder ? dirSize(path) : st.size);

  // The walk above ran unlocked: an overlapping call may have added the same path meanwhile.
  std::lock_guard lock(mutex_);
  if (listed(customPaths, path)) return "该路径已添加";
  customPaths.push_back(std::move(item));
  return "";
}

void App::RemoveCustomPath(int64_t index) {
  std::lock_guard lock(mutex_);
  // With three items only 0 to 2 pass; the check shares the erase's lock, so the list cannot
  // shrink in between.
  if (index < 0 || index >= static_cast<int64_t>(customPaths.size())) return;
  customPaths.erase(customPaths.begin() + index);
}

std::vector<DriveInfo> App::GetDrives() { return listDrives(systemDriveLayer()); }
