// The command line of scheduled backups: `backup` and `list`, with no window and no display.
#include "shell/cli/command_line.h"

#include <algorithm>
#include <atomic>

#include "core/app.h"
#include "core/kept_archives.h"
#include "core/sources.h"
#include "page/records_json.h"
#include "platform/platform.h"
#include "shell/cli/archive_commands.h"
#include "shell/cli/arguments.h"
#include "shell/cli/console.h"
#include "shell/cli/progress.h"

#ifndef VOSTRELAN_VERSION
// Stands in when the build defines no version, so that --version still has something to print.
#define VOSTRELAN_VERSION "0"
#endif

namespace {

void out(const std::string& text) { writeText(Stream::Out, text); }
void err(const std::string& text) { writeText(Stream::Err, text); }

// The App whose runs an interrupt ends.
std::atomic<App*> g_app{nullptr};
// Handed to catchInterrupts, which calls it on a thread other than the command's; hence the atomic
// pointer. It only asks the App to end its runs: the command's own thread still returns and
// chooses the exit status.
void stopRuns() {
  if (App* app = g_app.load()) app->endRuns();
}

constexpr const char* kInterrupted = "错误: 已中断\n";

// None matches nothing, and Named compares whole names byte for byte, so a difference in case is a
// different name.
bool named(const CliChoice& choice, const std::string& name) {
  return choice.kind == CliChoice::All ||
         (choice.kind == CliChoice::Named &&
          std::find(choice.names.begin(), choice.names.end(), name) != choice.names.end());
}

// `text` followed by spaces up to `columns` columns.
std::string padded(const std::string& text, int columns) {
  // Width is counted in terminal columns, not bytes: "未检测到" is 12 bytes but 8 columns, so a field
  // of 14 gets 6 spaces. Text as wide as the field or wider still gets one space, which keeps it
  // apart from the next field.
  return text + std::string(static_cast<std::size_t>(std::max(columns - displayWidth(text), 1)), ' ');
}

int list(App& app, bool json) {
  const auto browsers = app.GetBrowsers();
  const auto folders = app.GetCommonDirs();
  const auto drives = app.GetDrives();
  // Checked once all three queries are back and before any output, so an interrupted listing
  // prints no partial result and exits with kCliFailed.
  if (interrupted()) {
    err(kInterrupted);
    return kCliFailed;
  }
  if (json) {
    Json all = Json::object();
    all["browsers"] = browsers;
    all["commonDirs"] = folders;
    all["drives"] = drives;
    out(encodeJson(all) + "\n");
    return kCliOk;
  }
  std::string text = "浏览器:\n";
  for (const auto& b : browsers) {
    const std::string found = b.Found ? std::to_string(b.BookmarkCount) + " 个书签" : "未检测到";
    text += "  " + padded(b.Name, 20) + padded(found, 14) + (b.BookmarkPath.empty() ? "-" : b.BookmarkPath) + "\n";
  }
  text += "常用文件夹:\n";
  for (const auto& f : folders) text += "  " + padded(f.Name, 6) + padded(f.Size, 12) + f.Path + "\n";
  if (folders.empty()) text += "  (无)\n";
  text += "驱动器:\n";
  for (const auto& d : drives) text += "  " + padded(d.Label, 16) + padded(d.Size, 12) + "可用 " + d.Free + "\n";
  if (drives.empty()) text += "  (无)\n";
  out(text);
  return kCliOk;
}

// Selects in the App what the options name; what they name that is not there is left out
// with its reason before the run starts.
std::vector<LeftOutItem> choose(App& app, const CliOptions& options) {
  std::vector<LeftOutItem> missing;
  for (const auto& b : app.GetBrowsers()) {
    const bool wanted = named(options.browsers, b.Name);
    // Set for true and false alike, so the options replace whatever selection the App already
    // held.
    app.setSelected("browser", b.Name, wanted);
    // "all" means every browser found; one asked for by name is missed when it is not.
    if (wanted && !b.Found && options.browsers.kind == CliChoice::Named) {
      missing.push_back({b.Name, "未检测到"});
    }
  }
  const auto listed = app.GetCommonDirs();
  // Read side by side with the table below: paths[i] is the location of table[i].
  const auto paths = commonFolderPaths();
  const auto table = commonFolders();
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (!named(options.folders, table[i].name)) continue;
    auto it = std::find_if(listed.begin(), listed.end(), [&](const BackupItem& item) {
      // An empty path means no known location and must not match a listed item.
      return !paths[i].empty() && item.Path == paths[i];
    });
    if (it != listed.end()) {
      app.setSelected("common", it->Path, true);
    } else if (options.folders.kind == CliChoice::Named) {
      // Only a folder asked for by name is reported; with All, an absent one is passed over
      // silently. Without a path, the name stands in for it in the report.
      missing.push_back({paths[i].empty() ? table[i].name : paths[i], "路径不存在"});
    }
  }
  for (const auto& path : options.adds) {
    if (plat::statPath(plat::absolutePath(path)).notFound) {
      missing.push_back({path, "路径不存在"});
      continue;
    }
    const std::string error = app.AddCustomPath(path);
    // A path given twice is still in the backup, so that answer is not a miss. The comparison
    // relies on the exact wording AddCustomPath returns; if the two differ, a duplicate is
    // reported as left out and the exit status becomes 3.
    if (!error.empty() && error != "该路径已添加") missing.push_back({path, error});
  }
  return missing;
}

// Each bool adds 0 or 1. Found is needed because choose() also selects undetected browsers under
// All: with five listed and two found, the count is 2.
std::size_t selectedCount(const Snapshot& s) {
  std::size_t n = 0;
  for (const auto& b : s.browsers) n += b.Found && b.Selected;
  for (const auto* list : {&s.commonDirs, &s.customPaths}) {
    for (const auto& item : *list) n += item.Selected;
  }
  return n;
}

void printLeftOut(const std::vector<LeftOutItem>& items) {
  for (const auto& item : items) err("未备份: " + item.Path + ": " + item.Reason + "\n");
}

int backup(App& app, const CliOptions& options) {
  app.setIncludeCloudFiles(options.includeCloudFiles);
  app.setKeepLast(options.keep);
  app.setFullBackup(options.full);
  std::vector<LeftOutItem> leftOut = choose(app, options);
  // An interrupt during the choosing ends the command here, before backupTo is called.
  if (interrupted()) {
    err(kInterrupted);
    return kCliFailed;
  }
  if (selectedCount(app.snapshot()) == 0) {
    printLeftOut(leftOut);
    err("错误: 请至少选择一个备份项\n");
    return kCliFailed;
  }

  ProgressPrinter printer(isTerminal(Stream::Err), terminalColumns(Stream::Err),
                          [](std::string_view text) { writeText(Stream::Err, text); });
  if (!options.quiet) app.setRunListener([&printer](const RunStatus& s) { printer.update(s); });
  const RunStatus status = app.backupTo(plat::absolutePath(options.to));
  // The listener holds a reference to the local printer, so it is detached before finish() ends
  // the progress line and before the printer goes out of scope.
  app.setRunListener(nullptr);
  printer.finish();

  leftOut.insert(leftOut.end(), status.leftOut.begin(), status.leftOut.end());
  // A run without an error text but also without an archive path counts as failed too.
  if (!status.progress.Error.empty() || status.archivePath.empty()) {
    printLeftOut(leftOut);
    err("错误: " + (status.progress.Error.empty() ? "未写入备份文件" : status.progress.Error) + "\n");
    return kCliFailed;
  }
  // The path is all that a backup writes to standard output; progress, reasons and errors go to
  // standard error, so a script can capture the path alone.
  out(status.archivePath + "\n");
  if (!status.removedArchives.empty()) err(removedArchivesText(status.removedArchives) + "\n");
  for (const auto& item : status.unremovedArchives) err("无法删除旧备份: " + item.Path + ": " + item.Reason + "\n");
  printLeftOut(leftOut);
  // Items missed by choose() and those the run left out both lead to status 3. Old archives that
  // could not be removed are reported but leave the status as it is.
  return leftOut.empty() ? kCliOk : kCliLeftOut;
}

}  // namespace

std::string usageErrorText(const std::string& program, const std::string& reason) {
  return program + ": " + reason + "\n" + usageText(program) + "详见 " + program + " --help\n";
}

int runCommandLine(App& app, const std::string& program, const std::vector<std::string>& args) {
  // Before anything is read or written: an interrupt at any moment ends the command cleanly.
  g_app = &app;
  // Comes after g_app is set, since stopRuns does nothing while the pointer is null.
  catchInterrupts(stopRuns);
  auto parsed = parseArguments(args);
  if (!parsed.ok()) {
    err(usageErrorText(program, parsed.error));
    return kCliUsage;
  }
  const CliOptions& options = parsed.value;
  switch (options.command) {
    case CliCommand::Help:
      out(helpText(program));
      return kCliOk;
    case CliCommand::Version:
      out(std::string("vostrelan ") + VOSTRELAN_VERSION + "\n");
      return kCliOk;
    case CliCommand::List:
      return list(app, options.json);
    case CliCommand::Backup:
      return backup(app, options);
    case CliCommand::Show:
      return showArchive(options);
    case CliCommand::Check:
      return checkArchiveFile(options);
    case CliCommand::Restore:
      return restoreArchiveFile(options);
  }
  return kCliUsage;
}
