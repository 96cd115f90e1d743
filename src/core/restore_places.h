// Where the top folders of an archive are restored: under a chosen folder, or each where the
// archive's manifest says it came from, on this machine.
#pragma once

#include <string>
#include <vector>

#include "core/archive_reader.h"
#include "core/manifest.h"
#include "core/restore.h"

struct RestorePlaces {
  std::vector<RestoreItem> items;
  std::vector<LeftOutItem> notRestored;  // chosen items that have no place, and why
  std::vector<std::pair<std::size_t, std::string>> browsers;  // items that are a browser's export, with its name
};

// The chosen top folders (all when `chosen` is empty) under `folder`, each by its name; a top
// that is one file by itself goes into `folder` as that file. `manifest` may be null.
RestorePlaces placeUnder(const std::string& folder, const std::vector<ArchiveEntry>& entries,
                         const std::vector<std::string>& chosen, const ArchiveManifest* manifest, bool windowsRules);

// The chosen items each to its original place: a common folder to this machine's folder of its
// key (`commonPaths`, one per common folder, "" where there is none); a custom item to its
// recorded path when that path's parent exists; a browser's export as an HTML file on this
// user's Desktop, named after the browser and the archive's date.
RestorePlaces placeOriginal(const ArchiveManifest& manifest, const std::vector<std::string>& chosen,
                            const std::vector<std::string>& commonPaths, bool windowsRules);

// How to bring an exported HTML file into the browser it came from.
std::string importHint(const std::string& browser);
