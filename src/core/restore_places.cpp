// Where the top folders of an archive are restored.
#include "core/restore_places.h"

#include <algorithm>
#include <set>

#include "core/file_names.h"
#include "core/sources.h"
#include "platform/platform.h"

namespace {

// Decides the target folder of each chosen top folder, writing nothing itself. placeUnder works
// from the archive's entries and puts everything below one folder, using the manifest only to
// recognise browser items; placeOriginal works from the manifest alone and sends items back to
// where they were recorded. Both gather the tops they meet, so that missingChoices can report
// chosen names that never appeared. An empty choice means everything.
bool wanted(const std::vector<std::string>& chosen, const std::string& top) {
  return chosen.empty() || std::find(chosen.begin(), chosen.end(), top) != chosen.end();
}

// The chosen names that the archive does not have.
void missingChoices(const std::vector<std::string>& chosen, const std::set<std::string>& present, RestorePlaces& places) {
  for (const auto& name : chosen) {
    if (!present.count(name)) places.notRestored.push_back({name, "备份中没有此项"});
  }
}

// The result points into the manifest, so it is valid only while that lives; the first item with a
// matching top wins.
const ManifestItem* described(const ArchiveManifest* manifest, const std::string& top) {
  if (!manifest) return nullptr;
  for (const auto& item : manifest->items) {
    if (item.top == top) return &item;
  }
  return nullptr;
}

// A recorded path that is an absolute, clean path on this system; else why not.
std::string pathProblem(const std::string& path) {
  // A path that absolutePath would change is refused rather than used in its changed form, so
  // nothing lands where the manifest did not say.
  if (path.empty() || plat::absolutePath(path) != path) return "原位置不是此电脑上的路径: " + path;
  if (std::any_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; })) {
    return "原位置含控制字符";
  }
  return "";
}

}  // namespace

RestorePlaces placeUnder(const std::string& folder, const std::vector<ArchiveEntry>& entries,
                         const std::vector<std::string>& chosen, const ArchiveManifest* manifest, bool windowsRules) {
  RestorePlaces places;
  std::set<std::string> present, single;
  for (const auto& e : entries) {
    const std::string top = topName(e.name);
    // Only the first entry of a top places it. The top is recorded before the choice is tested, so
    // present holds unchosen ones too.
    if (!present.insert(top).second) continue;
    if (top == e.name && !e.isFolder()) single.insert(top);
    if (!wanted(chosen, top)) continue;
    if (std::string problem = elementProblem(top, windowsRules); !problem.empty()) {
      // A name such as "/etc/x" has an empty top: the whole name tells why.
      if (const std::string whole = splitEntryName(e.name, windowsRules).problem; !whole.empty()) problem = whole;
      // Reported by the entry's full name, as the top may be empty.
      places.notRestored.push_back({e.name, problem});
      continue;
    }
    RestoreItem item{top, plat::joinPath({folder, top}), true, ""};
    // A lone file such as "notes.txt" goes straight into the folder under its own name, instead of
    // into a subfolder called "notes.txt".
    if (single.count(top)) item = {top, folder, true, top};
    if (const auto* d = described(manifest, top); d && d->kind == "browser") {
      // The size before the push below is the index this item is about to get; pushing first would
      // make the pair point one too far.
      places.browsers.emplace_back(places.items.size(), d->browser);
    }
    places.items.push_back(std::move(item));
  }
  missingChoices(chosen, present, places);
  return places;
}

RestorePlaces placeOriginal(const ArchiveManifest& manifest, const std::vector<std::string>& chosen,
                            const std::vector<std::string>& commonPaths, bool windowsRules) {
  RestorePlaces places;
  std::set<std::string> present;
  const auto folders = commonFolders();
  const auto commonPath = [&](const std::string& key) -> std::string {
    // The two lists are paired by position, and the shorter one ends the search. An unknown key
    // and a folder without a path both come back empty, which callers refuse.
    for (std::size_t i = 0; i < folders.size() && i < commonPaths.size(); ++i) {
      if (key == folders[i].folder) return commonPaths[i];
    }
    return "";
  };
  for (const auto& d : manifest.items) {
    present.insert(d.top);
    if (!wanted(chosen, d.top)) continue;
    const auto refuse = [&](std::string why) { places.notRestored.push_back({d.top, std::move(why)}); };
    if (const std::string problem = elementProblem(d.top, windowsRules); !problem.empty()) {
      refuse(problem);
      continue;
    }
    if (d.kind == "browser") {
      const std::string desktop = commonPath("Desktop");
      // substr from 0 accepts a shorter or empty time, so this cannot throw.
      const std::string date = manifest.localTime.substr(0, 10);
      const std::string name = sanitize(d.browser + " 书签 " + date) + ".html";
      if (desktop.empty()) refuse("此电脑上没有桌面文件夹");
      else if (const std::string problem = elementProblem(name, windowsRules); !problem.empty()) refuse(problem);
      else {
        // Taken before the item is pushed, so that the index matches it.
        places.browsers.emplace_back(places.items.size(), d.browser);
        places.items.push_back({d.top, desktop, true, name});
      }
    } else if (d.kind == "common") {
      const std::string path = commonPath(d.key);
      if (path.empty()) refuse("此电脑上没有对应的文件夹: " + d.key);
      else places.items.push_back({d.top, path, true, ""});
    } else if (d.kind == "file" || d.kind == "folder") {
      const std::string parent = plat::parentFolder(d.path);
      const std::string name = baseName(d.path);
      if (const std::string problem = pathProblem(d.path); !problem.empty()) refuse(problem);
      else if (!plat::statPath(parent).isFolder) refuse("原位置的上级文件夹不存在: " + parent);
      else if (d.kind == "folder") places.items.push_back({d.top, d.path, true, ""});
      else if (const std::string problem = elementProblem(name, windowsRules); !problem.empty()) refuse(problem);
      else places.items.push_back({d.top, parent, false, name});
    } else {
      refuse("未知的项目类型: " + d.kind);
    }
  }
  missingChoices(chosen, present, places);
  return places;
}

std::string importHint(const std::string& browser) {
  if (browser == "Chrome") return "在 Chrome 中: 设置 → 导入书签和设置 → 书签 HTML 文件";
  if (browser == "Edge") return "在 Edge 中: 设置 → 个人资料 → 导入浏览器数据 → 收藏夹或书签 HTML 文件";
  if (browser == "Firefox") return "在 Firefox 中: 书签 → 管理书签 → 导入和备份 → 从 HTML 文件导入书签";
  // Names are compared exactly, so a different spelling such as "chrome" also gets this general
  // advice.
  return "在 " + browser + " 中: 用导入书签的功能选择这个 HTML 文件";
}
