// The profiles of a Chromium-style browser's user data folder that stand beside its default one.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct ChromiumProfile {
  std::string folder;     // "Profile 1"
  std::string name;       // its display name from "Local State", else the folder's name
  std::string bookmarks;  // its Bookmarks file
};

// Where newer browsers keep a profile's bookmarks encrypted, beside or instead of `bookmarks`.
std::string encryptedBookmarks(const ChromiumProfile& profile);

// Each profile folder that the text of a "Local State" file names under profile.info_cache,
// with its "name" ("" when it has none); empty when the text cannot be decoded.
std::vector<std::pair<std::string, std::string>> localStateProfiles(std::string_view text);

// The profiles that hold a Bookmarks file (or only its encrypted form) in the user data folder
// of `primaryBookmarks` (".../User Data/Default/Bookmarks"): its own folder first when it holds
// one, then the folders named "Profile <n>" in the order of n, then the other folders "Local
// State" names, by name.
std::vector<ChromiumProfile> chromiumProfiles(const std::string& primaryBookmarks);

// chromiumProfiles() without the primary one.
std::vector<ChromiumProfile> furtherProfiles(const std::string& primaryBookmarks);
