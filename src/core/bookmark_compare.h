// How many of an archive's bookmarks a browser no longer has: the links of two bookmark HTML
// documents made by the program's exporter, compared by their addresses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/archive_reader.h"
#include "core/result.h"

// The archive's links (each one counted) whose address `current` does not hold.
int64_t missingBookmarks(std::string_view archived, std::string_view current);

// The content of the first file of `top` whose name ends in ".html", read in full and checked,
// refused above `limit` bytes.
Result<std::string> archivedBookmarkFile(const std::string& archive, const ArchiveDirectory& dir,
                                         const std::string& top, uint64_t limit);
