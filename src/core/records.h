// The records that travel between page and backend, and the App's lists as one value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct BackupItem {
  std::string Path;
  std::string Type;
  std::string Name;
  std::string Size;
  bool Selected = false;
};

struct BrowserInfo {
  std::string Name;
  std::string BookmarkPath;
  bool Found = false;
  int64_t BookmarkCount = 0;
  bool Selected = true;
};

struct DriveInfo {
  std::string Letter;
  std::string Label;
  std::string Type;
  std::string Size;
  std::string Free;
};

struct BackupProgress {
  std::string Current;
  int64_t Percent = 0;
  int64_t Total = 0;
  int64_t Done = 0;
  bool Finished = false;
  std::string Error;
};

// The App's three lists at one moment: what a backup run works from.
struct Snapshot {
  std::vector<BrowserInfo> browsers;
  std::vector<BackupItem> commonDirs;
  std::vector<BackupItem> customPaths;
};
