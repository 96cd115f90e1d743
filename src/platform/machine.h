// What the archive records of the machine it was made on, and what restoring needs of the
// machine it lands on: names, free space, and the old Chinese code page of other tools' archives.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace plat {

std::string computerName();  // "" when unknown
std::string userName();      // "" when unknown
std::string systemName();    // e.g. "Windows 10.0.19045" or "Linux 6.1.0"

// The processors this process may run on (at least 1): fewer than the machine has when the
// process is bound to some, so that a run starts no more workers than can work at once.
unsigned processorCount();

// The folder of the user's settings for this program: %APPDATA%\Vostrelan on Windows,
// $XDG_CONFIG_HOME/vostrelan elsewhere (~/.config/vostrelan when that is unset or relative).
// "" when the system names no such place. It is not created here.
std::string settingsFolder();

// Bytes free for this user on the volume holding `path` (which must exist); -1 when unknown.
int64_t freeSpace(const std::string& path);

// The moment an MS-DOS time (local time) names, in seconds since 1970 UTC; false for a zero
// or impossible date.
bool fromLocalDosTime(DosTime dos, int64_t& unixSeconds);

// `bytes` read as GBK (code page 936), as UTF-8; "" when they are not GBK.
std::string decodeGbk(std::string_view bytes);

}  // namespace plat
