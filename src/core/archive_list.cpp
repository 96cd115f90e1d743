// The program's own archives in the folders the user has backed up to.
#include "core/archive_list.h"

#include <algorithm>
#include <set>

#include "core/kept_archives.h"
#include "platform/platform.h"

// Lists the direct children of each folder, keeps regular files whose names fit, drops paths
// already seen and sorts the rest by time.
std::vector<FoundArchive> findArchives(const std::vector<std::string>& folders) {
  std::vector<FoundArchive> found;
  std::set<std::string> seen;
  for (const auto& folder : folders) {
    if (folder.empty()) continue;
    std::vector<plat::WalkEntry> children;
    // A folder that cannot be listed is passed over, so the archives in the others are still
    // found.
    if (!plat::walk::listChildren(plat::absolutePath(folder), children)) continue;
    for (const auto& child : children) {
      if (child.isFolder || child.isLink || !child.isRegular || !child.infoOk || !namedLikeArchive(child.name)) continue;
      if (!seen.insert(child.path).second) continue;
      found.push_back({child.path, child.size, child.modified});
    }
  }
  // Equal times fall back to the path in descending order; paths are unique here, so the result
  // does not depend on the order of `folders`.
  std::stable_sort(found.begin(), found.end(), [](const FoundArchive& a, const FoundArchive& b) {
    return a.modified != b.modified ? a.modified > b.modified : a.path > b.path;
  });
  return found;
}
