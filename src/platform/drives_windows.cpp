// The drive queries of Windows. GetDriveTypeW and GetDiskFreeSpaceExW come from
// kernel32.dll, loaded and resolved on first use.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <limits>

#include "platform/drives.h"
#include "platform/platform.h"

namespace {

using GetDriveTypeFn = UINT(WINAPI*)(LPCWSTR);
using GetDiskFreeSpaceExFn = BOOL(WINAPI*)(LPCWSTR, PULARGE_INTEGER, PULARGE_INTEGER,
                                           PULARGE_INTEGER);

// Answers type, size, free space and existence for a drive letter. The two system functions are
// looked up once and shared by later queries; one that cannot be found stays null, and its queries
// then give a fallback value instead of failing. The queries turn the letter into a root path and
// hold a QuietErrors while they touch the drive.
struct Kernel32 {
  GetDriveTypeFn getDriveType = nullptr;
  GetDiskFreeSpaceExFn getDiskFreeSpaceEx = nullptr;
};

template <typename Fn>
Fn resolve(HMODULE module, const char* name) {
  // Going through void* avoids the warning some compilers give for a direct cast between unlike
  // function types.
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

const Kernel32& kernel32() {
  // The module stays loaded for the life of the process.
  static const Kernel32 functions = [] {
    // The initializer of a function-local static runs once, even when several threads make the
    // first call together.
    Kernel32 k;
    if (HMODULE module = LoadLibraryW(L"kernel32.dll")) {
      k.getDriveType = resolve<GetDriveTypeFn>(module, "GetDriveTypeW");
      k.getDiskFreeSpaceEx = resolve<GetDiskFreeSpaceExFn>(module, "GetDiskFreeSpaceExW");
    }
    return k;
  }();
  return functions;
}

// The letter, a colon and a backslash, as a zero-terminated UTF-16 string.
std::wstring rootOf(const std::string& letter) {
  std::string root = letter + ":\\";
  // This first call only measures. The length passed excludes the terminator, so `n` does too: "C"
  // becomes "C:\" with n = 3, and the wstring supplies the final zero.
  int n = MultiByteToWideChar(CP_UTF8, 0, root.data(), static_cast<int>(root.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, root.data(), static_cast<int>(root.size()), wide.data(), n);
  return wide;
}

// An empty card reader or optical drive must fail quietly, never ask the user for a disk.
class QuietErrors {
 public:
  // The mode is changed for this thread only, and the previous one is put back when the object
  // goes out of scope.
  QuietErrors() { SetThreadErrorMode(SEM_FAILCRITICALERRORS, &old_); }
  ~QuietErrors() { SetThreadErrorMode(old_, nullptr); }

 private:
  DWORD old_ = 0;
};

struct Space {
  ULARGE_INTEGER freeToCaller{}, total{}, totalFree{};
};

bool querySpace(const std::string& letter, Space& space) {
  auto fn = kernel32().getDiskFreeSpaceEx;
  QuietErrors quiet;
  return fn && fn(rootOf(letter).c_str(), &space.freeToCaller, &space.total, &space.totalFree);
}

int64_t clamp(ULARGE_INTEGER value) {
  // A larger value would turn negative in the cast, so it is capped at 9223372036854775807.
  constexpr auto kMax = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
  return static_cast<int64_t>(value.QuadPart > kMax ? kMax : value.QuadPart);
}

}  // namespace

std::string getDriveTypeSys(const std::string& letter) {
  auto fn = kernel32().getDriveType;
  QuietErrors quiet;
  return driveKindText(fn ? fn(rootOf(letter).c_str()) : 0);
}

int64_t getDriveSizeSys(const std::string& letter) {
  Space space;
  return querySpace(letter, space) ? clamp(space.total) : 0;
}

int64_t getDriveFreeSys(const std::string& letter) {
  Space space;
  // The space available to the calling user, which disk quotas can make smaller than the drive's
  // total free space.
  return querySpace(letter, space) ? clamp(space.freeToCaller) : 0;
}

const DriveLayer& systemDriveLayer() {
  static const DriveLayer layer{
      [](const std::string& letter) {
        QuietErrors quiet;
        auto status = plat::statPath(letter + ":\\");
        if (status.ok) return RootStatus::Exists;
        // Failures other than "not found" are kept apart, so that they are not taken as proof that
        // the drive is absent.
        return status.notFound ? RootStatus::NotFound : RootStatus::OtherFailure;
      },
      getDriveTypeSys,
      getDriveSizeSys,
      getDriveFreeSys,
  };
  return layer;
}
