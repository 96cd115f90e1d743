// The machine's names and free space on POSIX; GBK through the C library's iconv.
#include <iconv.h>
#include <sched.h>
#include <pwd.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <thread>
#include <vector>

#include "platform/machine.h"
#include "platform/platform.h"

namespace plat {

// Asks the system about the machine and its user, and turns MS-DOS times and GBK text into the
// forms the program uses. The functions keep no state of their own and need no order of calls.
// Failure shows in the result as empty text, -1 or false, while processorCount() falls back to
// another source and at least 1.
std::string computerName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

std::string userName() {
  if (const passwd* pw = getpwuid(geteuid())) return pw->pw_name;
  return getEnv("USER");
}

unsigned processorCount() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // A process bound to 2 of 8 processors gets 2 here; when the mask cannot be read, the hardware's
  // count serves.
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return static_cast<unsigned>(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

std::string systemName() {
  utsname u{};
  if (uname(&u) != 0) return "";
  return std::string(u.sysname) + " " + u.release;
}

std::string settingsFolder() {
  // A relative XDG_CONFIG_HOME is to be ignored: it would name a place under the working folder.
  std::string config = getEnv("XDG_CONFIG_HOME");
  if (config.empty() || config[0] != '/') {
    std::string home = getEnv("HOME");
    if (home.empty() || home[0] != '/') {
      const passwd* pw = getpwuid(geteuid());
      home = pw && pw->pw_dir ? pw->pw_dir : "";
    }
    if (home.empty()) return "";
    config = joinPath({home, ".config"});
  }
  return joinPath({config, "vostrelan"});
}

int64_t freeSpace(const std::string& path) {
  struct statvfs v {};
  if (statvfs(path.c_str(), &v) != 0) return -1;
  // f_bavail leaves out blocks reserved for the superuser, and f_frsize is the unit it counts in.
  return static_cast<int64_t>(v.f_bavail) * static_cast<int64_t>(v.f_frsize);
}

// Date 0x5A21 splits into 45, 1 and 1, which is 2025-01-01; time 0x6C20 into 13, 33 and 0, which
// is 13:33:00.
bool fromLocalDosTime(DosTime dos, int64_t& unixSeconds) {
  std::tm tm{};
  tm.tm_year = 80 + (dos.date >> 9);
  tm.tm_mon = ((dos.date >> 5) & 15) - 1;
  tm.tm_mday = dos.date & 31;
  tm.tm_hour = dos.time >> 11;
  tm.tm_min = (dos.time >> 5) & 63;
  tm.tm_sec = (dos.time & 31) * 2;
  // Lets mktime find out whether daylight saving was in force at that moment.
  tm.tm_isdst = -1;
  if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday == 0) return false;
  const std::time_t t = std::mktime(&tm);
  // DOS years start at 1980, so -1 cannot be a real moment here.
  if (t == static_cast<std::time_t>(-1)) return false;
  unixSeconds = t;
  return true;
}

std::string decodeGbk(std::string_view bytes) {
  iconv_t cd = iconv_open("UTF-8", "GBK");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "";
  std::string in(bytes);
  // Two GBK bytes usually become three in UTF-8, so twice the input leaves room to spare.
  std::vector<char> out(in.size() * 2 + 4);
  char* inPtr = in.data();
  char* outPtr = out.data();
  std::size_t inLeft = in.size(), outLeft = out.size();
  const bool ok = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1) && inLeft == 0;
  iconv_close(cd);
  return ok ? std::string(out.data(), out.size() - outLeft) : "";
}

}  // namespace plat
