// Folder totals and the size text the lists show.
#include "core/sizes.h"

#include <charconv>

#include "platform/platform.h"

int64_t dirSize(const std::string& path) {
  int64_t total = 0;
  plat::walkTree(path, [&](const plat::WalkEntry& e) {
    if (!e.error && !e.isFolder && e.infoOk && !e.cloudOnly) total += e.size;
  });
  return total;
}

std::string formatSize(int64_t bytes) {
  if (bytes <= 0) return "未知";
  if (bytes < 1024) return std::to_string(bytes) + " B";
  double value = static_cast<double>(bytes) / 1024;
  const char* unit = " KB";
  if (bytes >= 1048576) {
    value /= 1024;
    unit = " MB";
  }
  if (bytes >= 1073741824) {
    value /= 1024;
    unit = " GB";
  }
  // to_chars rounds to the nearest one-decimal value of the exact binary quotient, ties to even.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 1);
  return std::string(buf, res.ptr) + unit;
}
