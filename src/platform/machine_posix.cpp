// The machine's names and free space on POSIX; GBK through the C library's iconv.
#include <iconv.h>
#include <pwd.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/machine.h"
#include "platform/platform.h"

namespace plat {

std::string computerName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

std::string userName() {
  if (const passwd* pw = getpwuid(geteuid())) return pw->pw_name;
  return getEnv("USER");
}

std::string systemName() {
  utsname u{};
  if (uname(&u) != 0) return "";
  return std::string(u.sysname) + " " + u.release;
}

int64_t freeSpace(const std::string& path) {
  struct statvfs v {};
  if (statvfs(path.c_str(), &v) != 0) return -1;
  return static_cast<int64_t>(v.f_bavail) * static_cast<int64_t>(v.f_frsize);
}

std::string decodeGbk(std::string_view bytes) {
  iconv_t cd = iconv_open("UTF-8", "GBK");
  if (cd == reinterpret_cast<iconv_t>(-1)) return "";
  std::string in(bytes);
  std::vector<char> out(in.size() * 2 + 4);
  char* inPtr = in.data();
  char* outPtr = out.data();
  std::size_t inLeft = in.size(), outLeft = out.size();
  const bool ok = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1) && inLeft == 0;
  iconv_close(cd);
  return ok ? std::string(out.data(), out.size() - outLeft) : "";
}

}  // namespace plat
