// The page files carried inside the executable.
#pragma once

#include <cstddef>
#include <string_view>

struct PageFile {
  std::string_view path;  // e.g. "frontend/dist/index.html", "frontend/dist/assets/index-1a2b.js"
  std::string_view mime;  // empty: served with the type its name's ending gives
  std::string_view data;
};

const PageFile* pageFiles();
std::size_t pageFileCount();
