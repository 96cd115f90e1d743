// Arbitrary and mutated database files as a profile's places.sqlite: the snapshot, the count
// and the export must never crash or hang, and must leave no snapshot file behind.
#include <algorithm>
#include <filesystem>
#include <string>

#include "core/browsers.h"
#include "core/firefox_places.h"
#include "harness.h"
#include "platform/platform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string profiles = fuzz::sandbox() + "/roaming/Mozilla/Firefox/Profiles";
  const std::string places = profiles + "/p.default/places.sqlite";
  static const bool made = std::filesystem::create_directories(profiles + "/p.default");
  (void)made;
  fuzz::writeWhole(places, std::string_view(reinterpret_cast<const char*>(data), size));

  const auto [count, found] = readFirefoxBookmarks();
  if (!found) fuzz::fail("the profile's database was not found");
  if (count < 0) fuzz::fail("a negative count");
  // A profile that cannot be read is left out with a reason, which the run lists; one that
  // can is a document whose links are those counted. SQLite's answers on a damaged file may
  // differ from one connection to the next, so the count shown may be 0 for a file exported.
  auto exported = exportBookmarks("Firefox", profiles);
  if (exported.html.empty() == exported.leftOut.empty()) fuzz::fail("neither exported nor left out, or both");
  for (const auto& item : exported.leftOut) {
    if (!item.Reason.starts_with("无法读取书签: ") || item.Reason.size() <= 20) fuzz::fail("a reason missing: " + item.Reason);
  }
  int64_t anchors = 0;
  for (auto at = exported.html.find("<DT><A HREF="); at != std::string::npos;
       at = exported.html.find("<DT><A HREF=", at + 1)) {
    ++anchors;
  }
  if (anchors != exported.links) fuzz::fail("the export's links differ from its count");
  if (count != 0 && !exported.html.empty() && count != exported.links) fuzz::fail("two counts of one file differ");

  // Every snapshot is removed with its folder, on every path out.
  std::vector<plat::ListEntry> left;
  plat::listFolder(fuzz::sandbox() + "/tmp", left);
  if (!left.empty()) fuzz::fail("left in the temporary folder: " + left.front().name);
  return 0;
}
