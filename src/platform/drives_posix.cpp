// POSIX has no drive letters: the layer reports no drive at all.
#include "platform/drives.h"

std::string getDriveTypeSys(const std::string&) { return driveKindText(0); }
int64_t getDriveSizeSys(const std::string&) { return 0; }
int64_t getDriveFreeSys(const std::string&) { return 0; }

const DriveLayer& systemDriveLayer() {
  static const DriveLayer layer{
      [](const std::string&) { return RootStatus::NotFound; },
      getDriveTypeSys,
      getDriveSizeSys,
      getDriveFreeSys,
  };
  return layer;
}
