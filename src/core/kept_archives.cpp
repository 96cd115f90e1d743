// Which files of a destination are the program's archives, and the removal of the oldest.
#include "core/kept_archives.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <utility>

#include "core/archive_reader.h"
#include "core/file_names.h"
#include "core/manifest.h"
#include "platform/platform.h"

namespace {

// Finds the program's archives in a folder and deletes the oldest beyond a given number. A file
// counts only when its name parses strictly and its comment carries the manifest;
// removeOldArchives() then walks that list from newest to oldest. namedLikeArchive() is a
// separate, looser test on the name alone.
constexpr std::string_view kStart = "Vostrelan_", kEnd = ".zip";

bool digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::optional<ArchiveName> parseArchiveName(std::string_view name) {
  // YYYY-MM-DD_HHMM
  constexpr std::size_t kStampSize = 15;
  if (!name.starts_with(kStart) || !name.ends_with(kEnd)) return std::nullopt;
  name.remove_prefix(kStart.size());
  name.remove_suffix(kEnd.size());
  // This length makes the fixed positions read below valid.
  if (name.size() < kStampSize) return std::nullopt;
  const std::string_view stamp = name.substr(0, kStampSize);
  if (!digits(stamp.substr(0, 4)) || stamp[4] != '-' || !digits(stamp.substr(5, 2)) || stamp[7] != '-' ||
      !digits(stamp.substr(8, 2)) || stamp[10] != '_' || !digits(stamp.substr(11, 4))) {
    return std::nullopt;
  }
  ArchiveName out{std::string(stamp), 1};
  std::string_view rest = name.substr(kStampSize);
  if (rest.empty()) return out;
  // " (k)" with k from 2, as the run numbers a second archive of the same minute.
  if (!rest.starts_with(" (") || !rest.ends_with(")") || rest.size() < 4) return std::nullopt;
  // " (12)" has five characters, so two are taken from position 2, giving "12". The minimum of
  // four above leaves at least one character for rest[0].
  rest = rest.substr(2, rest.size() - 3);
  if (!digits(rest) || rest[0] == '0') return std::nullopt;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), out.copy);
  // A number too large for int fails here, and so does 1, since a first copy carries no suffix.
  if (ec != std::errc{} || end != rest.data() + rest.size() || out.copy < 2) return std::nullopt;
  return out;
}

std::string archiveFileName(const std::string& stamp, int copy) {
  return std::string(kStart) + stamp + (copy == 1 ? "" : " (" + std::to_string(copy) + ")") + std::string(kEnd);
}

bool namedLikeArchive(std::string_view name) {
  // At least one character must stand between the two parts, so "Vostrelan_.zip" alone does not
  // match.
  if (name.size() <= kStart.size() + kEnd.size() || !name.starts_with(kStart)) return false;
  const std::string_view end = name.substr(name.size() - kEnd.size());
  return std::equal(end.begin(), end.end(), kEnd.begin(), [](char a, char b) {
    // The cast matters because tolower() is undefined for negative values, which bytes of
    // non-ASCII names can be.
    return std::tolower(static_cast<unsigned char>(a)) == b;
  });
}

std::vector<std::string> ownArchives(const std::string& folder) {
  std::vector<plat::WalkEntry> children;
  if (!plat::walk::listChildren(folder, children)) return {};
  std::vector<std::pair<ArchiveName, std::string>> found;
  for (const auto& child : children) {
    auto name = parseArchiveName(child.name);
    // The name and file type are tested first, so only likely files have their comment read.
    if (!name || child.error || child.isLink || !child.isRegular) continue;
    const std::string path = plat::joinPath({folder, child.name});
    const auto comment = readArchiveComment(path);
    if (comment.ok() && carriesManifest(comment.value)) found.emplace_back(std::move(*name), path);
  }
  // The swapped operands put the newest first. Stamps have a fixed width, so comparing them as
  // text follows time.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return b.first < a.first; });
  std::vector<std::string> paths;
  for (auto& f : found) paths.push_back(std::move(f.second));
  return paths;
}

Pruning removeOldArchives(const std::string& written, int64_t keep) {
  Pruning out;
  if (keep <= 0) return out;
  int64_t kept = 1;  // the archive just written
  for (const auto& path : ownArchives(plat::parentFolder(written))) {
    // Already counted in `kept`, so it is skipped wherever it sorts.
    if (baseName(path) == baseName(written) || plat::sameFile(path, written)) continue;
    // With `keep` 3, the written archive and the two newest others stay, and the rest go.
    if (kept < keep) {
      ++kept;
      continue;
    }
    // A failed removal is recorded and the loop goes on to the older ones.
    if (plat::removeFile(path)) out.removed.push_back(baseName(path));
    else out.failed.push_back({path, plat::lastErrorMessage()});
  }
  return out;
}

std::string removedArchivesText(const std::vector<std::string>& names) {
  std::string text = "已删除旧备份: ";
  for (std::size_t i = 0; i < names.size(); ++i) text += (i ? ", " : "") + names[i];
  return text;
}
