// Which Firefox profiles a user has: the folders profiles.ini lists, and those beside them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// What a profiles.ini says: each [Profile<n>] and the profile each [Install<hash>] uses.
struct ProfilesIni {
  struct Entry {
    std::string name;
    std::string path;  // as written: "Profiles/abc.default" or an absolute path
    bool relative = true;
    bool isDefault = false;  // Default=1: the one in use before installs kept their own
  };
  std::vector<Entry> profiles;
  std::vector<std::string> installDefaults;  // the Default= paths of the [Install...] sections
};

ProfilesIni parseProfilesIni(std::string_view text);

// A profile holding a places.sqlite.
struct FirefoxProfile {
  std::string name;    // profiles.ini's name, else the folder's
  std::string folder;
  std::string places;  // its places.sqlite
};

// The profiles in the order the export takes them: the one an install uses first, then those
// profiles.ini lists, then unlisted folders holding a places.sqlite, by name. On Windows the
// folders of %APPDATA%\Mozilla\Firefox\Profiles, ordered by the profiles.ini beside them; on a
// Linux desktop without APPDATA every profile of each of linuxFirefoxFolders().
std::vector<FirefoxProfile> firefoxProfileList();
