// What the process has made that must not outlive it (temporary snapshots of browser stores,
// archives still being written): removed by their owners on every way out, and all at once
// when the process has to end before the owners can.
#pragma once

#include <string>

namespace leftovers {

// `path` is a file, or a folder of its owner's own, to remove if the process must end now.
void add(const std::string& path);
// Its owner has removed or kept it.
void drop(const std::string& path);
// Removes everything listed (a folder with the files in it) and holds the list, so that
// nothing new is listed after: for the last moments of a process that is ending.
void removeAllForExit();

}  // namespace leftovers
