// The local backup sources: the six common folders and the records of custom items.
#pragma once

#include <string>
#include <vector>

#include "core/records.h"
#include "core/result.h"

// The common folders below `profile` that exist, in their fixed order, with sizes.
std::vector<BackupItem> listCommonDirs(const std::string& profile);

// The record of a custom item at `path` (selected, sized), or "路径不存在: <path>".
Result<BackupItem> customItem(const std::string& path);
