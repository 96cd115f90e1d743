// The machine's names and free space on Windows; GBK is code page 936.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shlobj.h>

#include <algorithm>
#include <thread>

#include "platform/machine.h"
#include "platform/windows_text.h"

namespace plat {
namespace {

// `bytes` in `codePage` as UTF-16; empty when they are not valid there.
std::wstring decode(std::string_view bytes, UINT codePage) {
  if (bytes.empty()) return {};
  const int n = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(), static_cast<int>(bytes.size()), out.data(), n);
  return out;
}

}  // namespace

std::string settingsFolder() {
  std::string roaming = getEnv("APPDATA");
  if (roaming.empty()) {
    // FOLDERID_RoamingAppData, for a process started without the variable.
    const GUID kRoaming = {0x3EB685DB, 0x65F9, 0x4CF6, {0xA0, 0x3A, 0xE3, 0xEF, 0x65, 0x72, 0x9F, 0x3D}};
    PWSTR path = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(kRoaming, KF_FLAG_DONT_VERIFY, nullptr, &path)) && path) roaming = narrow(path);
    CoTaskMemFree(path);
  }
  return roaming.empty() ? "" : joinPath({roaming, "Vostrelan"});
}

std::string computerName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  return GetComputerNameW(name, &size) ? narrow({name, size}) : "";
}

std::string userName() {
  wchar_t name[257];
  DWORD size = 257;
  return GetUserNameW(name, &size) && size > 0 ? narrow({name, size - 1}) : "";
}

// Windows programs are rarely bound to some processors, and one mask would tell only one
// processor group of a large machine: every processor counts.
unsigned processorCount() { return std::max(1u, std::thread::hardware_concurrency()); }

std::string systemName() {
  // The true version, which GetVersionEx hides from programs without a matching manifest.
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const auto get = ntdll ? reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion"))) : nullptr;
  if (!get || get(&info) != 0) return "Windows";
  return "Windows " + std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + "." +
         std::to_string(info.dwBuildNumber);
}

int64_t freeSpace(const std::string& path) {
  ULARGE_INTEGER available{};
  const std::wstring wide = widen(path);
  if (!GetDiskFreeSpaceExW(wide.c_str(), &available, nullptr, nullptr)) return -1;
  return static_cast<int64_t>(available.QuadPart);
}

bool fromLocalDosTime(DosTime dos, int64_t& unixSeconds) {
  FILETIME local{}, utc{};
  if (dos.date == 0 || !DosDateTimeToFileTime(dos.date, dos.time, &local) || !LocalFileTimeToFileTime(&local, &utc)) {
    return false;
  }
  const uint64_t ticks = uint64_t{utc.dwHighDateTime} << 32 | utc.dwLowDateTime;
  unixSeconds = static_cast<int64_t>(ticks / 10000000ULL) - 11644473600LL;
  return true;
}

std::string decodeGbk(std::string_view bytes) {
  constexpr UINT kGbk = 936;
  const std::wstring wide = decode(bytes, kGbk);
  return wide.empty() ? "" : narrow(wide);
}

}  // namespace plat
