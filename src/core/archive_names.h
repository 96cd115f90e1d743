// The names entries get inside an archive: distinct top folders, and elements that no
// extractor can read as a path outside its target.
#pragma once

#include <string>
#include <vector>

// Each name cleaned by sanitize(); a name equal to an earlier one, letter case aside, gets
// " (2)", " (3)", ... skipping names that another item has by itself.
std::vector<std::string> distinctTopFolders(const std::vector<std::string>& names);

// One element of a file's name as an entry holds it: a backslash becomes "_", and an element
// made of dots alone ("." or "..") has them replaced by "_".
std::string entryName(std::string name);

// A walk's relative path ("a/b/c") with each element made safe by entryName().
std::string entryPath(const std::string& relative);
