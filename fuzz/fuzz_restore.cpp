// Arbitrary bytes as an archive to restore: whatever it holds, the restore answers without
// crashing, and nothing appears outside the target folder; no link is ever made and no
// temporary file stays.
#include <filesystem>
#include <string>

#include "core/archive_reader.h"
#include "core/restore.h"
#include "core/restore_places.h"
#include "harness.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string box = fuzz::sandbox() + "/box";
  fs::create_directories(box);
  fuzz::emptyFolder(box);
  const std::string archive = box + "/a.zip";
  fuzz::writeWhole(archive, std::string_view(reinterpret_cast<const char*>(data), size));
  const bool windowsNames = size % 2 == 1;
  const auto dir = readArchiveDirectory(archive);
  if (!dir.ok()) return 0;
  const RestorePlaces places = placeUnder(box + "/target", dir.value.entries, {}, nullptr, windowsNames);
  const RestoreResult result = restoreArchive({archive, places.items, Conflict::Keep, windowsNames}, dir.value, {});
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(box, ec); it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string path = it->path().string();
    if (it->is_symlink()) fuzz::fail("a link was made: " + path);
    if (path != archive && !path.starts_with(box + "/target")) fuzz::fail("written outside the target: " + path);
    if (it->path().filename().string().starts_with(".vostrelan-")) fuzz::fail("a temporary file stayed: " + path);
  }
  if (result.files > static_cast<int64_t>(dir.value.entries.size())) fuzz::fail("more files than entries");
  return 0;
}
