// The command line's archive commands: show, check and restore.
#include "shell/cli/archive_commands.h"

#include <atomic>

#include "core/archive_check.h"
#include "core/file_names.h"
#include "core/sizes.h"
#include "page/manifest_json.h"
#include "platform/platform.h"
#include "shell/cli/arguments.h"
#include "shell/cli/command_line.h"
#include "shell/cli/console.h"
#include "shell/cli/progress.h"

namespace {

void out(const std::string& text) { writeText(Stream::Out, text); }
void err(const std::string& text) { writeText(Stream::Err, text); }

std::atomic<bool> g_stop{false};
void stopWork() { g_stop = true; }

std::string padded(const std::string& text, int columns) {
  return text + std::string(static_cast<std::size_t>(std::max(columns - displayWidth(text), 1)), ' ');
}

std::string files(uint64_t n) { return std::to_string(n) + " 个文件"; }

std::string kindText(const ManifestItem& item) {
  if (item.kind == "browser") return "书签 (" + item.browser + ", " + std::to_string(item.bookmarks) + " 个书签)";
  if (item.kind == "common") return "常用文件夹 (" + item.key + ")";
  if (item.kind == "file") return "文件";
  if (item.kind == "folder") return "文件夹";
  return item.kind;
}

}  // namespace

int showArchive(const CliOptions& options) {
  const std::string path = plat::absolutePath(options.archive);
  const auto dir = readArchiveDirectory(path);
  if (!dir.ok()) {
    err("错误: 无法读取备份文件: " + dir.error + "\n");
    return kCliFailed;
  }
  const auto manifest = decodeManifestComment(dir.value.comment);
  const auto tops = archiveTops(dir.value.entries);
  if (options.json) {
    Json j = Json::object();
    j["archive"] = path;
    j["manifest"] = manifest ? Json(*manifest) : Json(nullptr);
    Json list = Json::array();
    for (const auto& t : tops) list.push_back(Json{{"name", t.name}, {"files", t.files}, {"bytes", t.bytes}});
    j["tops"] = std::move(list);
    out(encodeJson(j) + "\n");
    return kCliOk;
  }
  std::string text;
  if (manifest) {
    text += dir.value.comment.substr(0, dir.value.comment.find('\n')) + "\n";
    text += "  用户 " + manifest->user + " · " + manifest->system + " · 压缩 " + manifest->compressor + " " +
            std::to_string(manifest->level) + "\n项目:\n";
    for (const auto& item : manifest->items) {
      text += "  " + padded(item.top, 16) + padded(kindText(item), 28) + padded(files(static_cast<uint64_t>(item.files)), 12) +
              padded(formatSize(item.bytes), 10) + (item.path.empty() ? "-" : item.path) + "\n";
    }
    const auto leftOut = manifest->leftOut.size() + static_cast<std::size_t>(std::max<int64_t>(manifest->leftOutCut, 0));
    if (leftOut > 0) text += "备份时未备份: " + std::to_string(leftOut) + " 项\n";
  } else {
    text += baseName(path) + " (没有说明: 由其他工具或较早的版本制作)\n项目:\n";
    for (const auto& t : tops) {
      text += "  " + padded(t.name, 24) + padded(files(t.files), 12) + formatSize(static_cast<int64_t>(t.bytes)) + "\n";
    }
  }
  if (tops.empty()) text += "  (无)\n";
  out(text);
  return kCliOk;
}

int checkArchiveFile(const CliOptions& options) {
  const std::string path = plat::absolutePath(options.archive);
  g_stop = false;
  onInterrupt(stopWork);
  const auto check = checkArchive(path, nullptr, [] { return g_stop.load(); });
  if (!check.ok()) {
    err("损坏: " + baseName(path) + ": " + check.error + "\n");
    return kCliFailed;
  }
  for (const auto& d : check.value.damaged) err("损坏: " + d.name + ": " + d.reason + "\n");
  if (!check.value.damaged.empty()) return kCliFailed;
  out("完好: " + std::to_string(check.value.entries) + " 个条目, " + formatSize(static_cast<int64_t>(check.value.bytes)) + "\n");
  return kCliOk;
}
