// Firefox's bookmark stores: the profiles' places.sqlite files, read from private snapshots.
#pragma once

#include <cstdint>
#include <string>

#include "core/result.h"

// The folder that holds Firefox's profiles: below APPDATA, or on a Linux desktop without it the
// home of the profile in use among linuxFirefoxFolders() (the first of them when there is none).
std::string firefoxProfiles();

// The links (type 1) in the database at `path`, tags and queries included.
Result<int64_t> countFirefoxSQLite(const std::string& path);

// One profile's bookmarks as Firefox's own export nests them.
struct FirefoxTree {
  std::string html;
  int64_t links = 0;
};

// The toolbar, the menu, the other bookmarks and (when it holds links) the mobile bookmarks of
// the places.sqlite at `places`, each a folder at `indent` holding its children in Firefox's
// order; separators, tags and "place:" queries left out. The lines are written only when
// `withLines`. Fails with why the database could not be read whole.
Result<FirefoxTree> readFirefoxTree(const std::string& places, const std::string& indent, bool withLines);
