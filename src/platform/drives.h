// The drive queries of the platform: Windows' drive letters, or none on POSIX.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

enum class RootStatus { Exists, NotFound, OtherFailure };

struct DriveLayer {
  std::function<RootStatus(const std::string& letter)> rootStatus;
  std::function<std::string(const std::string& letter)> type;
  std::function<int64_t(const std::string& letter)> size;
  std::function<int64_t(const std::string& letter)> free;
};

// The layer of this platform: the Windows drive queries, or none on POSIX.
const DriveLayer& systemDriveLayer();

// Windows drive-type code to kind text: 2 removable, 3 fixed, 4 remote, 5 cdrom, else fixed.
std::string driveKindText(unsigned code);

std::string getDriveTypeSys(const std::string& letter);
int64_t getDriveSizeSys(const std::string& letter);
int64_t getDriveFreeSys(const std::string& letter);
