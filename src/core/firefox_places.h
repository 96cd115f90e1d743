// Firefox's bookmark stores: the profiles' places.sqlite files, read from private snapshots.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"

// The folder that holds Firefox's profiles: below APPDATA, or on a Linux desktop without it the
// first of linuxFirefoxFolders() that holds a profile's database ("" without a home).
std::string firefoxProfiles();

// The places.sqlite of each profile folder, in the listing's order; false when the
// profiles folder cannot be listed.
bool firefoxPlacesFiles(const std::string& profiles, std::vector<std::string>& out);

// The bookmark count of the first profile that has a places.sqlite, and whether one was found.
std::pair<int64_t, bool> readFirefoxBookmarks();

// The links (type 1) in the database at `path`.
Result<int64_t> countFirefoxSQLite(const std::string& path);

// One "<DT><A HREF=...>title</A>" line per link of every profile, indented by one tab;
// the number of links, or why a profile's database could not be read.
Result<int64_t> writeFirefoxLinks(std::string& builder);
