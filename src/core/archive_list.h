// The archives a restore can start from: the program's own archives in the folders the user
// has backed up to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FoundArchive {
  std::string path;
  int64_t bytes = 0;
  int64_t modified = 0;  // seconds since 1970 UTC
};

// Every file named Vostrelan_*.zip directly inside `folders` (a folder named twice, or
// missing, is harmless), newest first; a link is never taken for an archive.
std::vector<FoundArchive> findArchives(const std::vector<std::string>& folders);
