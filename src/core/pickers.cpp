// What the window's "open the folder" shows: a folder that exists, with the file when it is there.
#include "core/pickers.h"

#include "platform/platform.h"

FolderToShow folderToShow(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return {"", "", "没有要打开的文件夹。"};
  const std::string absolute = plat::absolutePath(path);
  const plat::Status status = plat::statPath(absolute);
  if (status.ok && status.isFolder) return {absolute, "", ""};
  const std::string folder = plat::parentFolder(absolute);
  if (folder.empty() || !plat::statPath(folder).isFolder) return {"", "", "文件夹不存在: " + folder};
  return {folder, status.ok && status.isRegular ? absolute : "", ""};
}
