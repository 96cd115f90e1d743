// The profiles of a Chromium-style browser's user data folder that stand beside its default one.
#include "core/chromium_profiles.h"

#include <simdjson.h>

#include <algorithm>
#include <cstdint>
#include <tuple>

#include "core/file_names.h"
#include "platform/platform.h"

namespace {

// n of a folder named "Profile <n>" (the browser's own numbering), or -1.
int64_t profileNumber(const std::string& folder) {
  constexpr std::string_view kPrefix = "Profile ";
  if (!folder.starts_with(kPrefix) || folder.size() == kPrefix.size() ||
      folder.size() > kPrefix.size() + 9) {
    return -1;
  }
  int64_t n = 0;
  for (std::size_t i = kPrefix.size(); i < folder.size(); ++i) {
    if (folder[i] < '0' || folder[i] > '9') return -1;
    n = n * 10 + (folder[i] - '0');
  }
  return n;
}

// "Profile 2" before "Profile 10", and both before the folders named otherwise.
bool profileOrder(const ChromiumProfile& a, const ChromiumProfile& b) {
  const int64_t na = profileNumber(a.folder), nb = profileNumber(b.folder);
  return std::make_tuple(na < 0, na, a.folder) < std::make_tuple(nb < 0, nb, b.folder);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> localStateProfiles(std::string_view text) {
  simdjson::dom::parser parser;
  simdjson::dom::element doc;
  if (parser.parse(text.data(), text.size()).get(doc)) return {};
  simdjson::dom::object cache;
  if (doc["profile"]["info_cache"].get_object().get(cache)) return {};
  std::vector<std::pair<std::string, std::string>> profiles;
  for (auto field : cache) {
    std::string_view name;
    if (field.value["name"].get_string().get(name)) name = {};
    profiles.emplace_back(std::string(field.key), std::string(name));
  }
  return profiles;
}

std::string encryptedBookmarks(const ChromiumProfile& profile) {
  return plat::joinPath({plat::parentFolder(profile.bookmarks), "EncryptedBookmarks2"});
}

namespace {

// A profile holds bookmarks when its Bookmarks file is there, or only the encrypted one.
bool holdsBookmarks(const ChromiumProfile& profile, bool anyEntry) {
  auto st = plat::statPath(profile.bookmarks);
  if (st.ok) return anyEntry || st.isRegular;
  return st.notFound && plat::statPath(encryptedBookmarks(profile)).ok;
}

}  // namespace

std::vector<ChromiumProfile> chromiumProfiles(const std::string& primaryBookmarks) {
  const std::string primaryFolder = plat::parentFolder(primaryBookmarks);
  const std::string userData = plat::parentFolder(primaryFolder);
  const std::string own = baseName(primaryFolder);
  std::vector<ChromiumProfile> profiles;
  std::vector<plat::ListEntry> entries;
  std::vector<std::pair<std::string, std::string>> named;
  if (!userData.empty() && plat::listFolder(userData, entries)) {
    std::string localState, error;
    if (plat::readWholeFile(plat::joinPath({userData, "Local State"}), localState, error)) {
      named = localStateProfiles(localState);
    }
  }
  auto nameOf = [&](const std::string& folder) -> const std::string* {
    auto it = std::find_if(named.begin(), named.end(), [&](const auto& n) { return n.first == folder; });
    return it == named.end() ? nullptr : &it->second;
  };

  // Whatever stands at the primary path is the browser's store, as it always was.
  ChromiumProfile primary{own, own, primaryBookmarks};
  if (const std::string* name = nameOf(own); name && !name->empty()) primary.name = *name;
  const bool withPrimary = holdsBookmarks(primary, true);

  // Only real child folders of the listing: a name in Local State cannot lead elsewhere.
  for (const auto& entry : entries) {
    if (!entry.isFolder || entry.name == own) continue;
    const std::string* name = nameOf(entry.name);
    if (!name && profileNumber(entry.name) < 0) continue;
    ChromiumProfile profile{entry.name, name && !name->empty() ? *name : entry.name,
                            plat::joinPath({userData, entry.name, "Bookmarks"})};
    if (holdsBookmarks(profile, false)) profiles.push_back(std::move(profile));
  }
  std::sort(profiles.begin(), profiles.end(), profileOrder);
  if (withPrimary) profiles.insert(profiles.begin(), std::move(primary));
  return profiles;
}

std::vector<ChromiumProfile> furtherProfiles(const std::string& primaryBookmarks) {
  auto profiles = chromiumProfiles(primaryBookmarks);
  if (!profiles.empty() && profiles.front().bookmarks == primaryBookmarks) profiles.erase(profiles.begin());
  return profiles;
}
