// Folder totals and the size text the lists show.
#pragma once

#include <cstdint>
#include <string>

// The bytes of every regular file below `path`, links not followed; 0 when unreadable.
int64_t dirSize(const std::string& path);
// "未知", "%d B", or one decimal with KB, MB or GB (binary units).
std::string formatSize(int64_t bytes);
