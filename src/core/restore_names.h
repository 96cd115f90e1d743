// Which names from an archive may be restored, and the names restored files get beside others.
#pragma once

#include <string>
#include <vector>

// Windows' own rules for names (reserved device names, forbidden characters, a trailing dot or
// space) hold on Windows; every system refuses what could lead outside the target.
#ifdef _WIN32
inline constexpr bool kWindowsNameRules = true;
#else
inline constexpr bool kWindowsNameRules = false;
#endif

// An entry's name split into its elements ("/" and "\" both separate), the trailing "/" of a
// folder dropped; `problem` says why it cannot be restored ("" when it can).
struct EntryPath {
  std::vector<std::string> parts;
  std::string problem;
};
EntryPath splitEntryName(const std::string& name, bool windowsRules);

// Why one element cannot be a file's or folder's name here; "" when it can.
std::string elementProblem(const std::string& element, bool windowsRules);

// `name` with ASCII letters in lower case: two names equal so are one name on Windows.
std::string foldCase(std::string name);

// "name (k).ext": the k-th name beside an existing file (k from 2); a folder's has no extension.
std::string besideName(const std::string& name, int k, bool folder = false);
