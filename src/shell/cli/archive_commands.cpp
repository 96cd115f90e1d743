// The command line's archive commands: show, check and restore.
#include "shell/cli/archive_commands.h"

#include <optional>


#include "core/archive_check.h"
#include "core/file_names.h"
#include "core/restore_places.h"
#include "core/sources.h"
#include "core/sizes.h"
#include "page/manifest_json.h"
#include "page/opened_archive.h"
#include "platform/platform.h"
#include "shell/cli/arguments.h"
#include "shell/cli/command_line.h"
#include "shell/cli/console.h"
#include "shell/cli/progress.h"

namespace {

// Runs the show, check and restore commands and turns their outcome into an exit status. Show and
// restore open the archive through openNamedArchive and work from its directory plus a manifest
// that may be absent, while check hands the path straight to checkArchive. Restore first plans the
// places, then runs restoreArchive on that plan, then reports what both stages left out. Results
// go to standard output; errors, progress and items not restored go to standard error, so the
// output can be piped.
void out(const std::string& text) { writeText(Stream::Out, text); }
void err(const std::string& text) { writeText(Stream::Err, text); }


// Pads by displayWidth, not size(), because the Chinese labels take several bytes a character. At
// least one space is added, so a text 20 wide in a 16 column still stands apart from the next one.
std::string padded(const std::string& text, int columns) {
  return text + std::string(static_cast<std::size_t>(std::max(columns - displayWidth(text), 1)), ' ');
}

std::string files(uint64_t n) { return std::to_string(n) + " 个文件"; }

std::string bytesText(int64_t n) { return n == 0 ? "0 B" : formatSize(n); }

// A kind not known here is shown as the manifest spells it.
std::string kindText(const ManifestItem& item) {
  if (item.kind == "browser") return "书签 (" + item.browser + ", " + std::to_string(item.bookmarks) + " 个书签)";
  if (item.kind == "common") return "常用文件夹 (" + item.key + ")";
  if (item.kind == "file") return "文件";
  if (item.kind == "folder") return "文件夹";
  return item.kind;
}

// The archive the options name, opened; says why on failure.
std::optional<OpenedArchive> openNamedArchive(const CliOptions& options) {
  // openArchive hands back an object even on failure; dir.ok() tells whether the rest can be used.
  OpenedArchive a = openArchive(options.archive);
  if (!a.dir.ok()) {
    err("错误: " + a.dir.error + "\n");
    return std::nullopt;
  }
  return a;
}

}  // namespace

int showArchive(const CliOptions& options) {
  const auto opened = openNamedArchive(options);
  if (!opened) return kCliFailed;
  // These names and dir refer into opened, which has to stay alive for as long as they are used.
  const auto& [path, read, manifest] = *opened;
  const ArchiveDirectory& dir = read.value;
  const auto tops = archiveTops(dir.entries);
  if (options.json) {
    Json j = Json::object();
    j["archive"] = path;
    // The key is written as null without a manifest, so readers of the JSON find it in both cases.
    j["manifest"] = manifest ? Json(*manifest) : Json(nullptr);
    Json list = Json::array();
    for (const auto& t : tops) list.push_back(Json{{"name", t.name}, {"files", t.files}, {"bytes", t.bytes}});
    j["tops"] = std::move(list);
    out(encodeJson(j) + "\n");
    return kCliOk;
  }
  std::string text;
  if (manifest) {
    // Only the first line of the archive comment is shown. Without a line break find gives npos,
    // and substr then takes the whole comment.
    text += dir.comment.substr(0, dir.comment.find('\n')) + "\n";
    text += "  用户 " + manifest->user + " · " + manifest->system + " · 压缩 " + manifest->compressor + " " +
            std::to_string(manifest->level) + "\n项目:\n";
    for (const auto& item : manifest->items) {
      text += "  " + padded(item.top, 16) + padded(kindText(item), 28) + padded(files(static_cast<uint64_t>(item.files)), 12) +
              padded(formatSize(item.bytes), 10) + (item.path.empty() ? "-" : item.path) + "\n";
    }
    // The total is the listed entries plus the manifest's count of those cut from the list: 200
    // listed and 50 cut give 250. A negative count is raised to 0 first, since the cast to size_t
    // would make it huge.
    const auto leftOut = manifest->leftOut.size() + static_cast<std::size_t>(std::max<int64_t>(manifest->leftOutCut, 0));
    if (leftOut > 0) text += "备份时未备份: " + std::to_string(leftOut) + " 项\n";
  } else {
    text += baseName(path) + " (没有说明: 由其他工具或较早的版本制作)\n项目:\n";
    for (const auto& t : tops) {
      text += "  " + padded(t.name, 24) + padded(files(t.files), 12) + formatSize(static_cast<int64_t>(t.bytes)) + "\n";
    }
  }
  // Judged by the archive's entries, even when the lines above came from the manifest.
  if (tops.empty()) text += "  (无)\n";
  out(text);
  return kCliOk;
}

namespace {

void printNotRestored(const std::vector<LeftOutItem>& items) {
  for (const auto& item : items) err("未恢复: " + item.Path + ": " + item.Reason + "\n");
}

// Where each browser's export went, and how to bring it back into the browser.
std::string importLines(const RestorePlaces& places, const RestoreResult& result) {
  std::string text;
  // Pairs each browser with the first .html file written for its item index and stops there, so a
  // browser gets one hint at most. A browser whose export was not written gets none.
  for (const auto& [index, browser] : places.browsers) {
    for (const auto& [item, path] : result.written) {
      if (item == index && path.ends_with(".html")) {
        text += browser + " 书签: " + path + "\n  " + importHint(browser) + "\n";
        break;
      }
    }
  }
  return text;
}

}  // namespace

int restoreArchiveFile(const CliOptions& options) {
  const auto opened = openNamedArchive(options);
  if (!opened) return kCliFailed;
  const auto& [path, read, manifest] = *opened;
  const ArchiveDirectory& dir = read.value;
  RestorePlaces places;
  // Three cases: a target directory, original places read from the manifest, or original places
  // without a manifest. parseRestore has made sure that exactly one of --to and --original was
  // given.
  if (!options.original) {
    places = placeUnder(plat::absolutePath(options.to), dir.entries, options.items,
                        manifest ? &*manifest : nullptr, kWindowsNameRules);
  } else if (manifest) {
    places = placeOriginal(*manifest, options.items, commonFolderPaths(), kWindowsNameRules);
  } else {
    for (const auto& top : archiveTops(dir.entries)) {
      // Without a manifest no original place is known, so each chosen top-level item is recorded
      // as not restored and places.items stays empty. An empty options.items means all of them.
      if (options.items.empty() || std::find(options.items.begin(), options.items.end(), top.name) != options.items.end()) {
        places.notRestored.push_back({top.name, "备份中没有原位置的记录, 请用 --to 目录"});
      }
    }
  }

  // Keep is the default; only "skip" and "replace" change it, and parseRestore rejects other words
  // than these three.
  RestoreRequest request{path, places.items, Conflict::Keep, kWindowsNameRules};
  if (options.conflict == "skip") request.conflict = Conflict::Skip;
  if (options.conflict == "replace") request.conflict = Conflict::Replace;
  ProgressPrinter printer(isTerminal(Stream::Err), terminalColumns(Stream::Err),
                          [](std::string_view text) { writeText(Stream::Err, text); });
  RestoreHooks hooks;
  // The hook holds a reference to printer, which therefore has to outlive restoreArchive. With
  // --quiet the hook stays unset.
  if (!options.quiet) hooks.report = [&printer](const RunStatus& s) { printer.update(s); };
  hooks.cancelled = [] { return interrupted(); };  // taken from the command line's start on
  const RestoreResult result = restoreArchive(request, dir, hooks);
  // Ends the progress display before other lines go to the same stream.
  printer.finish();

  // Items refused while planning come first, then those that failed during the run. They are
  // printed before the error check, so a failed run lists them too.
  std::vector<LeftOutItem> notRestored = places.notRestored;
  notRestored.insert(notRestored.end(), result.notRestored.begin(), result.notRestored.end());
  printNotRestored(notRestored);
  if (!result.error.empty()) {
    err("错误: " + result.error + "\n");
    return kCliFailed;
  }
  // Identical and skipped files count as success: 0 written, 3 skipped and 1 not restored passes
  // here and ends as kCliLeftOut. Only when all four counts are 0 and something was left out is it
  // a failure.
  if (result.files + result.folders + result.identical + result.skipped == 0 && !notRestored.empty()) {
    err("错误: 没有恢复任何内容\n");
    return kCliFailed;
  }
  std::string summary = "已恢复 " + files(static_cast<uint64_t>(result.files)) + " (" + bytesText(result.bytes) + "), " +
                        std::to_string(result.folders) + " 个文件夹";
  if (result.identical) summary += "; 已存在，相同: " + std::to_string(result.identical);
  if (result.skipped) summary += "; 已跳过: " + std::to_string(result.skipped);
  out(summary + "\n" + importLines(places, result));
  return notRestored.empty() ? kCliOk : kCliLeftOut;
}

int checkArchiveFile(const CliOptions& options) {
  const std::string path = plat::absolutePath(options.archive);
  // The command line takes interrupts from its start on.
  const auto check = checkArchive(path, nullptr, [] { return interrupted(); });
  // Here the check itself did not complete; damaged entries found by a completed check are listed
  // below. Both end in kCliFailed.
  if (!check.ok()) {
    err("损坏: " + baseName(path) + ": " + check.error + "\n");
    return kCliFailed;
  }
  for (const auto& d : check.value.damaged) err("损坏: " + d.name + ": " + d.reason + "\n");
  if (!check.value.damaged.empty()) return kCliFailed;
  out("完好: " + std::to_string(check.value.entries) + " 个条目, " + formatSize(static_cast<int64_t>(check.value.bytes)) + "\n");
  return kCliOk;
}
