// An archive opened as far as its directory and manifest: what the restore view's calls and the
// command line's show and restore start from.
#pragma once

#include <optional>
#include <string>

#include "core/archive_reader.h"
#include "core/manifest.h"
#include "core/result.h"

struct OpenedArchive {
  std::string path;                         // absolute
  Result<ArchiveDirectory> dir;             // its error says why the archive cannot be read
  std::optional<ArchiveManifest> manifest;  // none in another tool's or an earlier version's archive
};

OpenedArchive openArchive(const std::string& archive);
