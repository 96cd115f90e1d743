// What a restore of one archive would do, item by item, before it starts: each top folder with
// what the manifest says of it and where it goes on this machine; and the places of a restore
// the user has chosen (original places, or a folder of the user's choice).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/archive_reader.h"
#include "core/manifest.h"
#include "core/restore_places.h"

struct PlannedItem {
  std::string top;
  std::optional<ManifestItem> described;  // what the manifest says of it
  uint64_t files = 0, bytes = 0;          // what the archive holds under it
  std::string target;   // where it goes when restored to its original place ("" when nowhere)
  std::string problem;  // why it has no original place
};

// Every top folder of the archive in the archive's order. `manifest` may be null: then no item
// has an original place. `commonPaths`: one path per common folder row.
std::vector<PlannedItem> planItems(const ArchiveDirectory& dir, const ArchiveManifest* manifest,
                                   const std::vector<std::string>& commonPaths, bool windowsRules);

// The places of the chosen items: under `folder`, or each to its original place when `folder`
// is empty (an archive without a manifest then has none, and every item says so).
RestorePlaces placeChosen(const ArchiveDirectory& dir, const ArchiveManifest* manifest, const std::string& folder,
                          const std::vector<std::string>& chosen, const std::vector<std::string>& commonPaths,
                          bool windowsRules);

inline constexpr const char* kNoOriginalPlace = "备份中没有原位置的记录，请选择其他文件夹。";

// How many of the archive's files for `places` already exist where they would go: what
// "replace" would replace (a file of the same content included).
int64_t existingFiles(const ArchiveDirectory& dir, const RestorePlaces& places, bool windowsRules);
