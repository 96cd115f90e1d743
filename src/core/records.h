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

// Something the user chose that a run could not put into the archive, and why.
struct LeftOutItem {
  std::string Path;
  std::string Reason;
};

// What a run shows while it works, beyond its record, but for the rows it left out: the bytes it
// has read of those it found at its start and, once it has finished, the archive it wrote. Apart
// from the rows so that a kept status takes every other field in one assignment while its rows,
// which only grow, are appended.
struct RunSummary {
  BackupProgress progress;
  int64_t bytesDone = 0;
  int64_t bytesTotal = 0;
  std::string archivePath;           // set on success
  // Earlier archives of the destination that the run removed, beyond the number kept (file
  // names), and those it could not remove, with why.
  std::vector<std::string> removedArchives;
  std::vector<LeftOutItem> unremovedArchives;
  // Files whose compressed bytes the run took over from the destination's earlier archive.
  int64_t takenOver = 0;
  // The item under way ("[i/n] name"): the record's Current without the count of files taken
  // over that it adds, so that a new item is told from a grown count.
  std::string item;
  std::string kind = "backup";       // the run it tells of: "backup", "restore" or "check"
};

// A run's whole status: its summary and what it left out.
struct RunStatus : RunSummary {
  std::vector<LeftOutItem> leftOut;  // complete once progress.Finished
};

// The App's three lists at one moment: what a backup run works from.
struct Snapshot {
  std::vector<BrowserInfo> browsers;
  std::vector<BackupItem> commonDirs;
  std::vector<BackupItem> customPaths;
  // Files whose data is only in the cloud are read, and so downloaded, instead of left out.
  bool includeCloudFiles = false;
  // After a sound run, only this many of the destination's archives stay; 0: all of them.
  int64_t keepLast = 0;
  // Every file compressed anew, nothing taken over from an earlier archive.
  bool fullBackup = false;
};
