// A destination's own archives: which files of a folder are archives the program wrote, and the
// removal of the oldest beyond the number the user keeps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.h"

// What a run's archive name says: "Vostrelan_<YYYY-MM-DD_HHMM>.zip", or "... (k).zip" for
// the k-th archive of the same minute.
struct ArchiveName {
  std::string stamp;
  int copy = 1;
  // Older first: by the stamp, then by the copy number.
  bool operator<(const ArchiveName& o) const { return stamp != o.stamp ? stamp < o.stamp : copy < o.copy; }
};
std::optional<ArchiveName> parseArchiveName(std::string_view fileName);
// The name parseArchiveName() reads back: the one a run gives its archive.
std::string archiveFileName(const std::string& stamp, int copy = 1);
// Any "Vostrelan_*.zip", ".zip" in any letter case: looser than parseArchiveName(), for
// finding archives to restore and for leaving earlier ones out of a backup, because a user may
// have renamed one ("... - 副本.zip") and it is still the program's.
bool namedLikeArchive(std::string_view fileName);

// The archives of `folder` the program wrote: plain files (no links) named as a run names
// them whose comment carries the manifest. Newest first; paths.
std::vector<std::string> ownArchives(const std::string& folder);

struct Pruning {
  std::vector<std::string> removed;  // file names
  std::vector<LeftOutItem> failed;   // archives that could not be removed, and why
};
// After a sound run: removes the oldest of the folder's own archives (ownArchives) so that
// `keep` remain, `written` (the archive just written) among them and never removed. Nothing
// else in the folder is touched. `keep` 0 or less removes nothing.
Pruning removeOldArchives(const std::string& written, int64_t keep);

// "已删除旧备份: a.zip, b.zip": what a run tells of the archives it removed.
std::string removedArchivesText(const std::vector<std::string>& names);
