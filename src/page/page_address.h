// Where the carried page lives, which file answers which request, and with which type.
#pragma once

#include <span>
#include <string_view>

#include "page/page_files.h"

// The carried page lives at this origin; only documents under it may call.
inline constexpr std::string_view kPageScheme = "vostrelan";
inline constexpr std::string_view kPageHome = "vostrelan://app/";
bool isPageUri(std::string_view uri);

// The file that answers request path `path` ("/", ".../index.html", "/assets/<name>"),
// or nullptr. The page's root is the folder of the shortest-pathed "index.html".
const PageFile* findPageFile(std::span<const PageFile> files, std::string_view path);

// The MIME type to serve `file` with: its own, else the one its name's ending gives.
std::string_view pageFileMime(const PageFile& file);
