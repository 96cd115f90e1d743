// Names taken from paths: the last element, and the cleaned form used inside archives.
#pragma once

#include <string>

// The last element of a path by the Windows base-name rule (a root gives "\").
std::string baseName(const std::string& path);
// `name` with each of / \ : * ? " < > | replaced by "_".
std::string sanitize(std::string name);
