// The permission bits restored files and folders get.
#include "core/restore_modes.h"

namespace {

// Reduces a recorded mode to the bits given at creation; recorded 04755 under mask 027 makes a
// file 0750.
constexpr uint32_t kPermissionBits = 0777, kOwnerBits = 0700;
constexpr uint32_t kDefaultFile = 0644, kDefaultFolder = 0755;

}  // namespace

uint32_t restoredMode(std::optional<uint32_t> unixMode, bool folder, uint32_t mask) {
  const uint32_t wanted = unixMode ? *unixMode & kPermissionBits : folder ? kDefaultFolder : kDefaultFile;
  const uint32_t mode = wanted & ~mask;
  // Owner bits follow the mask, so folder 0555 becomes 0755.
  return folder ? mode | kOwnerBits : mode;
}
