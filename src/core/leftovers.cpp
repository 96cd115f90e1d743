// What the process has made that must not outlive it, listed while it exists.
#include "core/leftovers.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/platform.h"

namespace leftovers {
namespace {

std::mutex& guard() {
  static auto* mutex = new std::mutex;  // never destroyed: used up to the process's last moment
  return *mutex;
}

std::vector<std::string>& listed() {
  static auto* paths = new std::vector<std::string>;
  return *paths;
}

void removePath(const std::string& path) {
  if (plat::removeFile(path)) return;
  std::vector<plat::ListEntry> children;
  if (!plat::listFolder(path, children)) return;
  for (const auto& child : children) {
    if (!child.isFolder) plat::removeFile(plat::joinPath({path, child.name}));
  }
  plat::removeEmptyFolder(path);
}

}  // namespace

void add(const std::string& path) {
  std::lock_guard lock(guard());
  listed().push_back(path);
}

void drop(const std::string& path) {
  std::lock_guard lock(guard());
  auto& paths = listed();
  if (auto it = std::find(paths.begin(), paths.end(), path); it != paths.end()) paths.erase(it);
}

void removeAllForExit() {
  guard().lock();  // held until the process ends
  for (const auto& path : listed()) removePath(path);
  listed().clear();
}

}  // namespace leftovers
