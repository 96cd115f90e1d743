// What an archive says of itself in its comment: where it was made, and for each top folder
// what it was and where it came from. The core fills it; the page protocol writes and reads
// its text.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.h"

struct ManifestItem {
  std::string top;    // the top folder in the archive
  std::string kind;   // "browser", "common", "file" or "folder"
  std::string browser;        // browser: its name
  int64_t bookmarks = 0;      // browser: its bookmark count
  std::string key;            // common: Desktop, Documents, Downloads, Pictures, Music or Videos
  std::string path;           // the original absolute path ("" for a browser's export)
  int64_t files = 0;
  int64_t bytes = 0;
};

struct ArchiveManifest {
  static constexpr int64_t kFormat = 1;
  int64_t format = kFormat;
  std::string program;     // the program's version
  int64_t created = 0;     // seconds since 1970 UTC
  std::string localTime;   // "YYYY-MM-DD HH:MM" where it was made
  std::string computer, user, system;
  std::vector<ManifestItem> items;
  std::vector<LeftOutItem> leftOut;
  int64_t leftOutCut = 0;  // left-out records that did not fit the comment
  std::string compressor = "zlib deflate";
  int64_t level = 5;
};

// The archive's comment for a manifest: a line a person reads, then the manifest's data.
using ManifestEncoder = std::function<std::string(const ArchiveManifest&)>;


// Its reading back: nothing when the comment holds no manifest.
using ManifestDecoder = std::function<std::optional<ArchiveManifest>(std::string_view comment)>;

// How the first line of every manifest comment begins.
inline constexpr std::string_view kManifestHeaderStart = "Vostrelan ";

// True when an archive's comment has the shape of the program's manifest: the header line,
// then the data on the next line. What the data says is for the decoder to judge.
inline bool carriesManifest(std::string_view comment) {
  const auto lineEnd = comment.find('\n');
  return comment.starts_with(kManifestHeaderStart) && lineEnd != std::string_view::npos &&
         comment.substr(lineEnd + 1).starts_with("{");
}
