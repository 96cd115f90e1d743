// Arbitrary and mutated database files as a profile's places.sqlite: the snapshot, the count
// and the export must never crash or hang, and must leave no snapshot file behind.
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
  if (count != (counted.ok() && counted.value > 0 ? counted.value : 0)) fuzz::fail("two counts of one file differ");
  // A database that cannot be read fails the export with a reason, which the run lists.
  auto exported = exportBookmarksToHTML("Firefox", profiles);
  if (!exported.ok() && exported.error.empty()) fuzz::fail("the export failed without a reason");

  // Every snapshot is removed with its folder, on every path out.
  std::vector<plat::ListEntry> left;
  plat::listFolder(fuzz::sandbox() + "/tmp", left);
  if (!left.empty()) fuzz::fail("left in the temporary folder: " + left.front().name);
  return 0;
}
