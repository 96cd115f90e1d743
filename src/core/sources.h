// The local backup sources: the six common folders and the records of custom items.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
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

// Where each common folder is: where the system says it is (a folder moved by the user or by a
// sync client is followed), else below USERPROFILE, or on a Linux desktop without it the XDG
// user directories ("" for one that is turned off). One path per commonFolders() row.
std::vector<std::string> commonFolderPaths();
// The same with the profile folder and the system's answer given: `known` takes a row's
// folder name and gives its place, or "" when the system names none.
using KnownFolderLookup = std::function<std::string(std::string_view folder)>;
std::vector<std::string> commonFolderPaths(const std::string& profile, const KnownFolderLookup& known);

// The common folders at `paths` (one per commonFolders() row) that exist, in their fixed order,
// with sizes; a place is listed once.
std::vector<BackupItem> listCommonDirs(const std::vector<std::string>& paths);

// The record of a custom item at `path` (selected, sized), or "路径不存在: <path>".
Result<BackupItem> customItem(const std::string& path);
