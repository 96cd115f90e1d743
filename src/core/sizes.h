// Folder totals and the size text the lists show.
#pragma once

#include <cstdint>
#include <string>

// The bytes of every regular file below `path` whose data is on the disk, links not followed
// and files that are only in the cloud left out (sizing never downloads); 0 when unreadable.
int64_t dirSize(const std::string& path);
// "未知", "%d B", or one decimal with KB, MB or GB (binary units).
std::string formatSize(int64_t bytes);
