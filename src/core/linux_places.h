// Where a Linux desktop keeps the user's browser stores and folders: the XDG base and user directories.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// $HOME, or "" when it is unset or not an absolute path.
std::string homeFolder();

// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config; "" without a home.
std::string xdgConfigHome();

// The folders that may hold Firefox's profiles, in the order they are tried: ~/.mozilla/firefox,
// the XDG one, then the Snap's and the Flatpak's. Empty without a home.
std::vector<std::string> linuxFirefoxFolders();

// The value `user-dirs.dirs` text gives XDG_<key>_DIR ("DESKTOP", "DOWNLOAD", ...), with
// "$HOME" replaced by `home`; the last line naming the key wins. "" when no line names it.
std::string userDirFromText(std::string_view text, std::string_view key, const std::string& home);

// The user directory of `key` from $XDG_CONFIG_HOME/user-dirs.dirs, else ~/<fallback>. ""
// without a home, and when the directory is the home folder itself (the way to turn one off).
std::string xdgUserDir(std::string_view key, const std::string& fallback);
