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

  const auto counted = countFirefoxSQLite(places);
  if (counted.ok() && counted.value < 0) fuzz::fail("a negative count");
  const auto [count, found] = readFirefoxBookmarks();
  if (!found) fuzz::fail("the profile's database was not found");
  // SQLite's answers on a damaged file may differ from one connection to the next (counted
  // once, "malformed" the next time): a damaged database shows as found with 0 or its
  // snapshot's count. A file counted cleanly is never shown with another non-zero count.
  if (counted.ok() && count != 0 && count != std::max<int64_t>(counted.value, 0)) {
    fuzz::fail("two counts of one file differ");
  }
  // A database that cannot be read fails the export with a reason, which the run lists.
  auto exported = exportBookmarksToHTML("Firefox", profiles);
  if (!exported.ok() && exported.error.empty()) fuzz::fail("the export failed without a reason");

  // Every snapshot is removed with its folder, on every path out.
  std::vector<plat::ListEntry> left;
  plat::listFolder(fuzz::sandbox() + "/tmp", left);
  if (!left.empty()) fuzz::fail("left in the temporary folder: " + left.front().name);
  return 0;
}
