// Which Firefox profiles a user has: the folders profiles.ini lists, and those beside them.
#include "core/firefox_profiles.h"

#include <algorithm>

#include "core/file_names.h"
#include "core/linux_places.h"
#include "platform/platform.h"

namespace {

// Finds the profile folders that hold a places.sqlite and puts the one most likely in use first.
// firefoxProfileList() chooses the Firefox homes and runs gather() on each, which combines what
// parseProfilesIni() read with the folders actually present. All homes append to one shared list,
// so a folder that an earlier home gave is not added twice. Each find carries a rank and a
// modification time, which only the final sort uses.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

bool holdsPlaces(const std::string& folder, std::string& places) {
  places = plat::joinPath({folder, "places.sqlite"});
  // Only a clear "not found" rules a folder out; a database whose status fails for some other
  // reason still counts.
  return !plat::statPath(places).notFound;
}

// One Firefox home: the folder of profiles.ini, and where its profiles may stand unlisted.
struct Home {
  std::string iniFolder;
  std::string unlistedFolder;  // Profiles on Windows, the home itself on Linux
  bool listedOnly;             // Windows: only folders of Profiles are profiles
};

struct Found {
  FirefoxProfile profile;
  int rank;  // 0: an install's default, 1: listed, 2: unlisted
  int64_t modified;
};

// Without a readable profiles.ini the parsed lists stay empty, and the folders on disk are then
// found as unlisted ones.
void gather(const Home& home, std::vector<Found>& out) {
  ProfilesIni ini;
  std::string text, error;
  if (plat::readWholeFile(plat::joinPath({home.iniFolder, "profiles.ini"}), text, error)) {
    ini = parseProfilesIni(text);
  }
  auto resolve = [&](const std::string& path, bool relative) {
    // Folders are compared as plain strings further down, so absolute paths go through joinPath
    // too.
    return relative ? plat::joinPath({home.iniFolder, path}) : plat::joinPath({path});
  };
  std::vector<std::string> defaults;
  for (const auto& path : ini.installDefaults) defaults.push_back(resolve(path, true));
  // The Default=1 marks of the profile sections count only when no install section names a
  // default.
  if (defaults.empty()) {
    for (const auto& e : ini.profiles) {
      if (e.isDefault) defaults.push_back(resolve(e.path, e.relative));
    }
  }
  auto known = [&](const std::string& folder) {
    return std::any_of(out.begin(), out.end(), [&](const Found& f) { return f.profile.folder == folder; });
  };
  auto add = [&](std::string name, std::string folder, int rank) {
    std::string places;
    if (folder.empty() || known(folder) || !holdsPlaces(folder, places)) return;
    // A default gets rank 0 whether it was listed or merely found on disk.
    if (std::find(defaults.begin(), defaults.end(), folder) != defaults.end()) rank = 0;
    const int64_t modified = plat::statPath(places).modified;
    out.push_back({{std::move(name), std::move(folder), std::move(places)}, rank, modified});
  };

  std::vector<plat::ListEntry> entries;
  plat::listFolder(home.unlistedFolder, entries);
  auto isEntry = [&](const std::string& folder) {
    return std::any_of(entries.begin(), entries.end(), [&](const plat::ListEntry& e) {
      return e.isFolder && plat::joinPath({home.unlistedFolder, e.name}) == folder;
    });
  };
  // Listed profiles go first so that their names from profiles.ini win; known() then turns the
  // same folder away in the pass over the entries.
  for (const auto& e : ini.profiles) {
    const std::string folder = resolve(e.path, e.relative);
    // On Windows this drops a listed profile that stands outside Profiles, even when it is a
    // default.
    if (home.listedOnly && !isEntry(folder)) continue;
    add(e.name.empty() ? baseName(folder) : e.name, folder, 1);
  }
  for (const auto& e : entries) {
    if (e.isFolder) add(e.name, plat::joinPath({home.unlistedFolder, e.name}), 2);
  }
}

}  // namespace

ProfilesIni parseProfilesIni(std::string_view text) {
  ProfilesIni ini;
  enum { kOther, kProfile, kInstall } section = kOther;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = trimmed(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.starts_with('[')) {
      section = line.starts_with("[Profile") ? kProfile : line.starts_with("[Install") ? kInstall : kOther;
      // Every profile section gets its entry here, before any of its keys, so back() below has
      // something to refer to.
      if (section == kProfile) ini.profiles.emplace_back();
      continue;
    }
    // The split is at the first equals sign, so Path=a=b keeps the value a=b.
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = trimmed(line.substr(0, eq));
    const std::string value(trimmed(line.substr(eq + 1)));
    if (section == kInstall && key == "Default" && !value.empty()) {
      ini.installDefaults.push_back(value);
    } else if (section == kProfile) {
      auto& e = ini.profiles.back();
      if (key == "Name") e.name = value;
      else if (key == "Path") e.path = value;
      else if (key == "IsRelative") e.relative = value != "0";
      else if (key == "Default") e.isDefault = value == "1";
    }
  }
  // Done only after the whole text is read, since Path may come after the other keys of its
  // section.
  std::erase_if(ini.profiles, [](const ProfilesIni::Entry& e) { return e.path.empty(); });
  return ini;
}

std::vector<FirefoxProfile> firefoxProfileList() {
  std::vector<Found> found;
  const std::string roaming = plat::getEnv("APPDATA");
  // A set APPDATA decides for the Windows layout on any platform.
  if (!roaming.empty() || !plat::kXdgPlaces) {
    const std::string base = plat::joinPath({roaming, "Mozilla", "Firefox"});
    gather({base, plat::joinPath({base, "Profiles"}), true}, found);
  } else {
    for (const auto& folder : linuxFirefoxFolders()) gather({folder, folder, false}, found);
  }
  // Of the defaults of several installs (a Snap beside an old package, say), the one written
  // last is the one in use.
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    // Two defaults modified at 100 and 200 come out with 200 first. Equal ranks above 0 compare as
    // equal, and the stable sort leaves them in the order they were gathered.
    return a.rank == 0 && a.modified > b.modified;
  });
  std::vector<FirefoxProfile> list;
  for (auto& f : found) list.push_back(std::move(f.profile));
  return list;
}
