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

std::vector<ChromiumProfile> furtherProfiles(const std::string& primaryBookmarks) {
  const std::string primaryFolder = plat::parentFolder(primaryBookmarks);
  const std::string userData = plat::parentFolder(primaryFolder);
  if (userData.empty()) return {};
  std::vector<plat::ListEntry> entries;
  if (!plat::listFolder(userData, entries)) return {};

  std::string localState, error;
  std::vector<std::pair<std::string, std::string>> named;
  if (plat::readWholeFile(plat::joinPath({userData, "Local State"}), localState, error)) {
    named = localStateProfiles(localState);
  }

  const std::string own = baseName(primaryFolder);
  std::vector<ChromiumProfile> profiles;
  // Only real child folders of the listing: a name in Local State cannot lead elsewhere.
  for (const auto& entry : entries) {
    if (!entry.isFolder || entry.name == own) continue;
    auto it = std::find_if(named.begin(), named.end(),
                           [&](const auto& n) { return n.first == entry.name; });
    if (it == named.end() && profileNumber(entry.name) < 0) continue;
    std::string bookmarks = plat::joinPath({userData, entry.name, "Bookmarks"});
    auto st = plat::statPath(bookmarks);
    if (!st.ok || !st.isRegular) continue;
    std::string name = it != named.end() && !it->second.empty() ? it->second : entry.name;
    profiles.push_back({entry.name, std::move(name), std::move(bookmarks)});
  }
  std::sort(profiles.begin(), profiles.end(), profileOrder);
  return profiles;
}
