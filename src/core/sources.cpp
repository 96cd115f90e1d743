// The local backup sources: the six common folders and the records of custom items.
#include "core/sources.h"

#include <algorithm>
#include <utility>

#include "core/file_names.h"
#include "core/linux_places.h"
#include "core/sizes.h"
#include "platform/platform.h"

namespace {

constexpr CommonFolder kFolders[] = {
    {"Desktop", "桌面", "DESKTOP"},    {"Documents", "文档", "DOCUMENTS"},
    {"Downloads", "下载", "DOWNLOAD"}, {"Pictures", "图片", "PICTURES"},
    {"Music", "音乐", "MUSIC"},        {"Videos", "视频", "VIDEOS"}};

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Two spellings of one profile folder, as Windows compares names: ASCII letters in either case.
bool sameProfile(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  const std::string x = plat::joinPath({a}), y = plat::joinPath({b});
  return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), [](char p, char q) {
           return lowerAscii(p) == lowerAscii(q);
         });
}

}  // namespace

std::span<const CommonFolder> commonFolders() { return kFolders; }

std::vector<std::string> commonFolderPaths() {
  const std::string profile = plat::getEnv("USERPROFILE");
  // The system's folders belong to the user's own profile: a process given another profile
  // (USERPROFILE set elsewhere) looks in that one.
  const bool ownProfile = sameProfile(profile, plat::knownUserFolder("Profile"));
  return commonFolderPaths(profile, ownProfile ? KnownFolderLookup(plat::knownUserFolder) : nullptr);
}

std::vector<std::string> commonFolderPaths(const std::string& profile, const KnownFolderLookup& known) {
  const bool xdg = profile.empty() && plat::kXdgPlaces;
  std::vector<std::string> paths;
  for (const auto& f : kFolders) {
    // The name under the profile stays the fallback when the system cannot answer.
    const std::string place = known ? known(f.folder) : "";
    if (!place.empty()) paths.push_back(plat::joinPath({place}));
    else paths.push_back(xdg ? xdgUserDir(f.xdgKey, f.folder) : plat::joinPath({profile, f.folder}));
  }
  return paths;
}

std::vector<BackupItem> listCommonDirs(const std::vector<std::string>& paths) {
  std::vector<BackupItem> list;
  for (std::size_t i = 0; i < paths.size() && i < std::size(kFolders); ++i) {
    const std::string& path = paths[i];
    // Two user directories may name one folder: it would be archived twice.
    auto same = [&](const BackupItem& item) { return item.Path == path; };
    if (path.empty() || std::any_of(list.begin(), list.end(), same)) continue;
    if (!plat::statPath(path).ok) continue;
    list.push_back({path, "common", kFolders[i].name, formatSize(dirSize(path)), false});
  }
  return list;
}

Result<BackupItem> customItem(const std::string& path) {
  auto st = plat::statPath(path);
  if (st.notFound) return Result<BackupItem>::failure("路径不存在: " + path);
  BackupItem item{path, "custom", baseName(path), "", true};
  if (st.ok) item.Size = formatSize(st.isFolder ? dirSize(path) : st.size);
  return {std::move(item), ""};
}
