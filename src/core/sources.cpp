// The local backup sources: the six common folders and the records of custom items.
#include "core/sources.h"

#include <utility>

#include "core/file_names.h"
#include "core/sizes.h"
#include "platform/platform.h"

std::vector<BackupItem> listCommonDirs(const std::string& profile) {
  static const std::pair<const char*, const char*> kFolders[] = {
      {"Desktop", "桌面"}, {"Documents", "文档"}, {"Downloads", "下载"},
      {"Pictures", "图片"}, {"Music", "音乐"},    {"Videos", "视频"}};
  std::vector<BackupItem> list;
  for (const auto& [folder, name] : kFolders) {
    std::string path = plat::joinPath({profile, folder});
    if (!plat::statPath(path).ok) continue;
    list.push_back({path, "common", name, formatSize(dirSize(path)), false});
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
