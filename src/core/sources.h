// The local backup sources: the six common folders and the records of custom items.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "core/records.h"
#include "core/result.h"

// One of the six common folders: its folder name in a Windows profile, the name the lists
// show, and its key among the XDG user directories.
struct CommonFolder {
  const char* folder;
  const char* name;
  const char* xdgKey;
};

// The six common folders in their fixed order.
std::span<const CommonFolder> commonFolders();

// Where each common folder is: below USERPROFILE, or on a Linux desktop without it the XDG
// user directories ("" for one that is turned off). One path per commonFolders() row.
std::vector<std::string> commonFolderPaths();

// The common folders at `paths` (one per commonFolders() row) that exist, in their fixed order,
// with sizes; a place is listed once.
std::vector<BackupItem> listCommonDirs(const std::vector<std::string>& paths);

// The record of a custom item at `path` (selected, sized), or "路径不存在: <path>".
Result<BackupItem> customItem(const std::string& path);
