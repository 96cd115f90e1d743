// The restore's calls beside window.backend.App.
#include "page/restore_calls.h"

#include <algorithm>
#include <cstdio>

#include "core/app.h"
#include "core/archive_check.h"
#include "core/archive_list.h"
#include "core/bookmark_compare.h"
#include "core/browsers.h"
#include "core/file_names.h"
#include "core/restore_plan.h"
#include "core/sizes.h"
#include "core/sources.h"
#include "page/opened_archive.h"
#include "platform/platform.h"

namespace {

// Answers the page's restore calls as JSON: listing archives, checking one, describing it,
// counting the files a restore would replace, and restoring. No opened archive is kept between
// calls; all but the check go through openArchive again, so each works on the file as it is then.
// The count and the restore hand the same arguments to placeChosen, so that the number shown
// beforehand refers to the places the restore will use.
std::string localTimeText(int64_t seconds) {
  plat::zone::Calendar c{};
  if (!plat::zone::localCalendar(seconds, c)) return "";
  char text[32];
  std::snprintf(text, sizeof text, "%04lld-%02d-%02d %02d:%02d", static_cast<long long>(c.year), c.month, c.day,
                c.hour, c.minute);
  return text;
}

std::string sizeText(uint64_t bytes) { return bytes == 0 ? "0 B" : formatSize(static_cast<int64_t>(bytes)); }

// For a browser found on this machine: how many of the archive's bookmarks it no longer has;
// null when that cannot be told (the browser is not here, or the file cannot be read).
Json missingJson(const OpenedArchive& a, const PlannedItem& p, const std::vector<BrowserInfo>& here) {
  // Only items the manifest describes as a browser can be compared, so an archive without a
  // manifest gives null here.
  if (!p.described || p.described->kind != "browser") return nullptr;
  for (const auto& b : here) {
    if (b.Name != p.described->browser || !b.Found) continue;
    // 64 << 20 is 67,108,864 bytes, or 64 MiB: the limit handed to the reading of the archived
    // bookmark file.
    constexpr uint64_t kLimit = 64ull << 20;
    const auto archived = archivedBookmarkFile(a.path, a.dir.value, p.top, kLimit);
    // Null rather than 0, because 0 would tell the page that no bookmark is missing.
    if (!archived.ok()) return nullptr;
    const BookmarkExport current = exportBookmarks(b.Name, b.BookmarkPath);
    return missingBookmarks(archived.value, current.html);
  }
  return nullptr;
}

}  // namespace

Json listArchivesJson(const App& app, std::vector<std::string> folders) {
  // The caller's folders come first, then those of earlier runs; `folders` is taken by value so
  // that it can be extended here.
  for (auto& folder : app.backupFolders()) folders.push_back(std::move(folder));
  Json list = Json::array();
  for (const auto& found : findArchives(folders)) {
    const OpenedArchive a = openArchive(found.path);
    int64_t browsers = 0, items = 0, files = 0;
    // The file's modification time is the fallback, used when there is no manifest or its local
    // time is empty.
    std::string time = localTimeText(found.modified), computer;
    if (a.manifest) {
      for (const auto& item : a.manifest->items) {
        // A browser's files are not counted, and an item of some other kind adds its files without
        // counting as a folder. One browser and two folders with 10 and 5 files give browsers 1,
        // folders 2, files 15.
        if (item.kind == "browser") browsers += 1;
        if (item.kind == "common" || item.kind == "folder") items += 1;
        if (item.kind != "browser") files += item.files;
      }
      if (!a.manifest->localTime.empty()) time = a.manifest->localTime;
      computer = a.manifest->computer;
    } else if (a.dir.ok()) {
      // Without a manifest each top entry counts as one folder and browsers stays 0. An archive
      // whose directory cannot be read is still listed, with zero counts and its error.
      for (const auto& top : archiveTops(a.dir.value.entries)) {
        items += 1;
        files += static_cast<int64_t>(top.files);
      }
    }
    list.push_back(Json{{"path", found.path},
                        {"name", baseName(found.path)},
                        {"bytes", found.bytes},
                        {"size", sizeText(static_cast<uint64_t>(found.bytes))},
                        {"modified", found.modified},
                        {"time", time},
                        {"manifest", a.manifest.has_value()},
                        {"computer", computer},
                        {"browsers", browsers},
                        {"folders", items},
                        {"files", files},
                        {"error", a.dir.error}});
  }
  return list;
}

Json checkArchiveJson(App& app, const std::string& archive) {
  // The counts and damaged entries are passed on even when there is an error, so the page must
  // look at `error` before taking an empty damaged list as a good result.
  const auto check = app.checkRun(plat::absolutePath(archive));
  Json damaged = Json::array();
  for (const auto& d : check.value.damaged) damaged.push_back(Json{{"name", d.name}, {"reason", d.reason}});
  return Json{{"entries", check.value.entries},
              {"bytes", check.value.bytes},
              {"damaged", std::move(damaged)},
              {"error", check.error}};
}

Json describeArchiveJson(const std::string& archive) {
  const OpenedArchive a = openArchive(archive);
  // The keys are all set before the directory is looked at, so an unreadable archive gives an
  // answer of the same shape, with a null manifest and no items.
  Json j{{"path", a.path}, {"name", baseName(a.path)}, {"error", a.dir.error}, {"manifest", nullptr},
         {"items", Json::array()}};
  if (!a.dir.ok()) return j;
  if (a.manifest) {
    j["manifest"] = Json{{"time", a.manifest->localTime},
                         {"computer", a.manifest->computer},
                         {"user", a.manifest->user},
                         {"system", a.manifest->system},
                         {"program", a.manifest->program}};
  }
  // The pointer refers into `a`, which must stay alive and unchanged during the call; null stands
  // for an archive without a manifest.
  const auto planned = planItems(a.dir.value, a.manifest ? &*a.manifest : nullptr, commonFolderPaths(), kWindowsNameRules);
  const bool anyBrowser = std::any_of(planned.begin(), planned.end(), [](const PlannedItem& p) {
    return p.described && p.described->kind == "browser";
  });
  // Browsers are looked for at most once per call, and not at all when no planned item is a
  // browser's.
  const std::vector<BrowserInfo> here = anyBrowser ? detectBrowsers() : std::vector<BrowserInfo>{};
  for (const auto& p : planned) {
    // An item the manifest does not describe gets the fields of an empty ManifestItem, and its
    // kind is given as "unknown" below.
    const ManifestItem d = p.described.value_or(ManifestItem{});
    j["items"].push_back(Json{{"top", p.top},
                              {"kind", p.described ? d.kind : "unknown"},
                              {"browser", d.browser},
                              {"bookmarks", d.bookmarks},
                              {"key", d.key},
                              {"path", d.path},
                              {"files", p.files},
                              {"bytes", p.bytes},
                              {"size", sizeText(p.bytes)},
                              {"target", p.target},
                              {"problem", p.problem},
                              {"missing", missingJson(a, p, here)}});
  }
  return j;
}

Json existingFilesJson(const std::string& archive, const std::string& folder, const std::vector<std::string>& items) {
  const OpenedArchive a = openArchive(archive);
  // An unreadable archive counts as 0, the same number as nothing to replace; the reason is
  // reported by startRestoreJson and describeArchiveJson instead.
  if (!a.dir.ok()) return 0;
  const RestorePlaces places = placeChosen(a.dir.value, a.manifest ? &*a.manifest : nullptr, folder, items,
                                           commonFolderPaths(), kWindowsNameRules);
  return existingFiles(a.dir.value, places, kWindowsNameRules);
}

Json startRestoreJson(App& app, const std::string& archive, const std::string& folder,
                      const std::vector<std::string>& items, const std::string& conflict) {
  // The early returns below send this object as it stands, so it must hold every key the page
  // expects.
  Json j{{"files", 0},  {"folders", 0},  {"identical", 0},      {"skipped", 0},
         {"bytes", 0},  {"notRestored", Json::array()},         {"error", ""},
         {"cancelled", false}, {"bookmarks", Json::array()}};
  const OpenedArchive a = openArchive(archive);
  if (!a.dir.ok()) {
    j["error"] = a.dir.error;
    return j;
  }
  if (items.empty()) {
    j["error"] = "没有选择要恢复的项目。";
    return j;
  }
  const RestorePlaces places = placeChosen(a.dir.value, a.manifest ? &*a.manifest : nullptr, folder, items,
                                           commonFolderPaths(), kWindowsNameRules);
  // Keep is the default: "keep" and any unknown word leave it in place, so a mistyped choice never
  // leads to replacing files.
  RestoreRequest request{a.path, places.items, Conflict::Keep, kWindowsNameRules};
  if (conflict == "skip") request.conflict = Conflict::Skip;
  else if (conflict == "replace") request.conflict = Conflict::Replace;
  RestoreResult result;
  // With nothing to place the run is not started at all, and `result` keeps its initial values for
  // the answer.
  if (!places.items.empty()) {
    result = app.restoreRun(request, a.dir.value);
  }
  // Refusals made while planning come first, followed by what the run itself could not restore.
  std::vector<LeftOutItem> notRestored = places.notRestored;
  notRestored.insert(notRestored.end(), result.notRestored.begin(), result.notRestored.end());
  if (places.items.empty() && result.error.empty()) result.error = "所选项目都无法恢复。";
  j["files"] = result.files;
  j["folders"] = result.folders;
  j["identical"] = result.identical;
  j["skipped"] = result.skipped;
  j["bytes"] = result.bytes;
  j["notRestored"] = notRestored;
  j["error"] = result.error;
  j["cancelled"] = result.cancelled;
  // Pairs each browser with the first .html file written for its item; the break keeps it to one
  // entry per pair. This also runs after an error or a cancellation, so a bookmark file already
  // listed as written is still offered with its import hint.
  for (const auto& [index, browser] : places.browsers) {
    for (const auto& [item, path] : result.written) {
      if (item == index && path.ends_with(".html")) {
        j["bookmarks"].push_back(Json{{"browser", browser},
                                      {"file", path},
                                      {"folder", plat::parentFolder(path)},
                                      {"hint", importHint(browser)}});
        break;
      }
    }
  }
  return j;
}
