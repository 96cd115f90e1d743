// What a restore of one archive would do, item by item.
#include "core/restore_plan.h"

#include <algorithm>

#include "core/archive_check.h"
#include "core/restore_names.h"
#include "platform/platform.h"

namespace {

// An empty fileName means the item is a folder that lands at `folder` itself; otherwise the target
// is the one file inside it, such as an export on the Desktop.
std::string landing(const RestoreItem& item) {
  return item.fileName.empty() ? item.folder : plat::joinPath({item.folder, item.fileName});
}

}  // namespace

std::vector<PlannedItem> planItems(const ArchiveDirectory& dir, const ArchiveManifest* manifest,
                                   const std::vector<std::string>& commonPaths, bool windowsRules) {
  std::vector<PlannedItem> planned;
  for (const auto& top : archiveTops(dir.entries)) {
    PlannedItem p{top.name, std::nullopt, top.files, top.bytes, "", ""};
    if (!manifest) {
      p.problem = kNoOriginalPlace;
    } else {
      // The loop runs on after a match, so if two manifest items share this top, the later one
      // describes it.
      for (const auto& item : manifest->items) {
        if (item.top == top.name) p.described = item;
      }
      // Placing one top per call means the front element of either list can belong to no other
      // top. A place found wins over a reason; with both lists empty, target and problem both stay
      // "".
      const RestorePlaces places = placeOriginal(*manifest, {top.name}, commonPaths, windowsRules);
      if (!places.items.empty()) p.target = landing(places.items.front());
      else if (!places.notRestored.empty()) p.problem = places.notRestored.front().Reason;
    }
    planned.push_back(std::move(p));
  }
  return planned;
}

RestorePlaces placeChosen(const ArchiveDirectory& dir, const ArchiveManifest* manifest, const std::string& folder,
                          const std::vector<std::string>& chosen, const std::vector<std::string>& commonPaths,
                          bool windowsRules) {
  // A chosen folder goes before the manifest, which may then be null.
  if (!folder.empty()) return placeUnder(plat::absolutePath(folder), dir.entries, chosen, manifest, windowsRules);
  if (manifest) return placeOriginal(*manifest, chosen, commonPaths, windowsRules);
  RestorePlaces places;
  // The loop goes over the archive's tops, so a chosen name the archive lacks is not reported
  // here.
  for (const auto& top : archiveTops(dir.entries)) {
    if (chosen.empty() || std::find(chosen.begin(), chosen.end(), top.name) != chosen.end()) {
      places.notRestored.push_back({top.name, kNoOriginalPlace});
    }
  }
  return places;
}

int64_t existingFiles(const ArchiveDirectory& dir, const RestorePlaces& places, bool windowsRules) {
  int64_t count = 0;
  for (const auto& e : dir.entries) {
    if (e.isFolder()) continue;
    const EntryPath split = splitEntryName(e.name, windowsRules);
    if (!split.problem.empty() || split.parts.empty()) continue;
    for (const auto& item : places.items) {
      if (split.parts.front() != item.top) continue;
      std::string path = item.folder;
      // A single part means the top is itself a file. Otherwise the first part is dropped, because
      // item.folder already stands for the top: "Photos/2020/a.jpg" is looked for as 2020, then
      // a.jpg, below item.folder.
      if (split.parts.size() == 1) {
        path = plat::joinPath({item.folder, item.fileName.empty() ? item.top : item.fileName});
      } else {
        for (std::size_t i = 1; i < split.parts.size(); ++i) path = plat::joinPath({path, split.parts[i]});
      }
      if (plat::statPath(path).isRegular) ++count;
      // An entry counts at most once, for the first item with its top.
      break;
    }
  }
  return count;
}
