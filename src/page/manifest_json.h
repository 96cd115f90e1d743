// The archive's manifest as text: the comment every new archive carries, and its JSON form.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/manifest.h"
#include "page/records_json.h"

// The comment is at most this long (the end record's 16-bit length).
inline constexpr std::size_t kManifestCommentLimit = 0xFFFF;

// "Vostrelan <version> · <local time> · <computer>", a line break, the compact JSON.
// Items always; left-out records as many as fit, the rest counted in "leftOutCut".
std::string encodeManifestComment(const ArchiveManifest& m);

// The manifest of an archive's comment; nothing when the comment is not one (another tool's
// archive, an earlier version's, a damaged or strange one).
std::optional<ArchiveManifest> decodeManifestComment(std::string_view comment);

void to_json(Json& j, const ArchiveManifest& m);
