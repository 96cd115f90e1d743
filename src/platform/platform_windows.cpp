// Windows side of the platform layer: paths arrive as UTF-8 and every system call
// takes UTF-16 through the wide API.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <sddl.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <random>

#include "platform/platform.h"
#include "platform/windows_text.h"

namespace plat {

std::wstring widen(std::string_view text) {
  if (text.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

namespace {

// The system's own text for an error code, in the system's language.
std::string message(DWORD code) {
  wchar_t* buf = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<LPWSTR>(&buf), 0, nullptr);
  std::string text = n ? narrow({buf, n}) : "Windows error " + std::to_string(code);
  if (buf) LocalFree(buf);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

// "Does not exist" on Windows: file, path or network path not found.
bool isNotFound(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_BAD_NETPATH;
}

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

}  // namespace

// The path for a system call. Paths beyond the classic length limit get the
// extended-length form, which also needs them absolute and cleaned first.
std::wstring sysPath(const std::string& path) {
  std::wstring w = widen(path);
  if (w.size() < 240 || w.rfind(L"\\\\?\\", 0) == 0 || w.rfind(L"\\\\.\\", 0) == 0) return w;
  DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return w;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
  full.resize(n);
  if (full.size() > 2 && isSeparator(full[0]) && isSeparator(full[1])) {
    return L"\\\\?\\UNC\\" + full.substr(2);
  }
  if (full.size() > 2 && full[1] == L':') return L"\\\\?\\" + full;
  return w;
}

namespace {

struct Handle {
  HANDLE h;
  ~Handle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  bool ok() const { return h != INVALID_HANDLE_VALUE; }
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

int64_t sizeOf(DWORD high, DWORD low) {
  return static_cast<int64_t>((static_cast<uint64_t>(high) << 32) | low);
}

// Symbolic links, junctions and the other reparse points that name another place.
// Other reparse points (cloud placeholders, deduplicated files) are ordinary entries.
// A reparse point whose tag is not reported (0 is no valid tag; Wine gives it for
// the links of the host's file system) counts as a link: it is never entered.
bool isLink(DWORD attributes, DWORD tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && (tag == 0 || IsReparseTagNameSurrogate(tag));
}

// The reparse tag of the entry itself, without following it.
DWORD reparseTag(const std::wstring& path) {
  Handle f{CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
  FILE_ATTRIBUTE_TAG_INFO info{};
  if (f.ok() && GetFileInformationByHandleEx(f.h, FileAttributeTagInfo, &info, sizeof info)) {
    return info.ReparseTag;
  }
  return IO_REPARSE_TAG_SYMLINK;  // unknown: treat it as a link, never enter it
}

// A file time (100 ns steps since 1601) as seconds since 1970.
int64_t unixSeconds(FILETIME t) {
  const int64_t ticks = static_cast<int64_t>((static_cast<uint64_t>(t.dwHighDateTime) << 32) |
                                             t.dwLowDateTime);
  return ticks / 10000000 - 11644473600LL;
}

// One listing, sorted by the UTF-8 bytes of the names.
struct Listed {
  std::string name;
  bool isFolder;
  bool isLink;
  int64_t size;
  int64_t modified;
  DWORD attributes;
};

// Windows hides the placeholder bits of cloud files from programs it does not know to handle
// them; the process asks to see them, so that a backup can leave such files unread.
void exposePlaceholders() {
  static std::once_flag once;
  std::call_once(once, [] {
    using SetMode = CHAR(NTAPI*)(CHAR);
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    auto set = ntdll ? reinterpret_cast<SetMode>(reinterpret_cast<void*>(
                           GetProcAddress(ntdll, "RtlSetProcessPlaceholderCompatibilityMode")))
                     : nullptr;
    if (set) set(2);  // PHCM_EXPOSE_PLACEHOLDERS; absent before Windows 10 1803
  });
}

bool cloudOnlyFile(DWORD attributes, const std::string& path) {
  return isCloudOnly(attributes) || cloudOnlyByHook(path);
}
bool listRaw(const std::string& path, std::vector<Listed>& out) {
  exposePlaceholders();
  std::wstring pattern = sysPath(path);
  if (!pattern.empty() && !isSeparator(pattern.back()) &&
      !(pattern.size() == 2 && pattern[1] == L':')) {
    pattern += L'\\';
  }
  pattern += L'*';
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch,
                                 nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    // A drive root has no "." entry: an empty one answers "file not found".
    return GetLastError() == ERROR_FILE_NOT_FOUND;
  }
  do {
    std::wstring_view name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    // A link counts no bytes of its own, whatever the listing says of its target.
    bool link = isLink(data.dwFileAttributes, data.dwReserved0);
    bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !link;
    out.push_back({narrow(name), folder, link,
                   folder || link ? 0 : sizeOf(data.nFileSizeHigh, data.nFileSizeLow),
                   unixSeconds(data.ftLastWriteTime), data.dwFileAttributes});
  } while (FindNextFileW(find, &data));
  FindClose(find);
  std::sort(out.begin(), out.end(), [](const Listed& a, const Listed& b) { return a.name < b.name; });
  return true;
}

// Where the volume part of a path ends: "C:" or "\\server\share".
std::size_t volumeLength(const std::string& path) {
  if (path.size() >= 2 && path[1] == ':') return 2;
  if (path.size() > 2 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/')) {
    auto server = path.find_first_of("\\/", 2);
    if (server == std::string::npos) return path.size();
    auto share = path.find_first_of("\\/", server + 1);
    return share == std::string::npos ? path.size() : share;
  }
  return 0;
}

std::string joinTwo(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  char last = a.back();
  if (last == '\\' || last == '/' || (a.size() == 2 && last == ':')) return a + b;
  return a + "\\" + b;
}

// Drops trailing separators, but never the one of a root such as C:\ or \.
std::string trimSeparators(std::string path) {
  std::size_t keep = volumeLength(path) + 1;
  while (path.size() > keep && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  return path;
}

Status failed(DWORD code) {
  Status s;
  s.notFound = isNotFound(code);
  s.error = message(code);
  return s;
}

// Owner-only access for new folders: a protected list that grants the current user alone.
class OwnerOnly {
 public:
  OwnerOnly() {
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
    DWORD length = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &length);
    std::vector<BYTE> buf(length);
    LPWSTR sid = nullptr;
    if (length && GetTokenInformation(token, TokenUser, buf.data(), length, &length) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buf.data())->User.Sid, &sid)) {
      std::wstring sddl = L"D:P(A;OICI;FA;;;" + std::wstring(sid) + L")";
      LocalFree(sid);
      ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                           &descriptor_, nullptr);
    }
    CloseHandle(token);
    attributes_.lpSecurityDescriptor = descriptor_;
  }
  ~OwnerOnly() {
    if (descriptor_) LocalFree(descriptor_);
  }
  OwnerOnly(const OwnerOnly&) = delete;
  OwnerOnly& operator=(const OwnerOnly&) = delete;
  SECURITY_ATTRIBUTES* get() { return descriptor_ ? &attributes_ : nullptr; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
};

}  // namespace

Status statPath(const std::string& path) {
  if (path.empty()) return failed(ERROR_FILE_NOT_FOUND);
  exposePlaceholders();
  std::wstring w = sysPath(path);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(w.c_str(), GetFileExInfoStandard, &data)) return failed(GetLastError());
  DWORD attributes = data.dwFileAttributes;
  int64_t size = sizeOf(data.nFileSizeHigh, data.nFileSizeLow);
  FILETIME written = data.ftLastWriteTime;
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    // Opening follows the link: the target's own kind and size count.
    Handle f{CreateFileW(w.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    if (!f.ok()) return failed(GetLastError());
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(f.h, &info)) return failed(GetLastError());
    attributes = info.dwFileAttributes;
    size = sizeOf(info.nFileSizeHigh, info.nFileSizeLow);
    written = info.ftLastWriteTime;
  }
  Status s;
  s.modified = unixSeconds(written);
  s.ok = true;
  s.isFolder = attributes & FILE_ATTRIBUTE_DIRECTORY;
  s.isRegular = !s.isFolder && !(attributes & FILE_ATTRIBUTE_DEVICE);
  s.size = s.isFolder ? 0 : size;
  s.cloudOnly = s.isRegular && cloudOnlyFile(attributes, path);
  return s;
}

namespace walk {

bool examineRoot(const std::string& path, WalkEntry& entry, bool followRoot) {
  std::wstring w = sysPath(path);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (path.empty() || !GetFileAttributesExW(w.c_str(), GetFileExInfoStandard, &data)) return false;
  bool link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
              isLink(data.dwFileAttributes, reparseTag(w));
  entry.isFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !link;
  if (link && followRoot && statPath(path).isFolder) {
    link = false;
    entry.isFolder = true;
  }
  entry.isLink = link;
  entry.isRegular = !entry.isFolder && !link;
  entry.infoOk = true;
  entry.size = entry.isFolder || link ? 0 : sizeOf(data.nFileSizeHigh, data.nFileSizeLow);
  entry.modified = unixSeconds(data.ftLastWriteTime);
  entry.cloudOnly = entry.isRegular && cloudOnlyFile(data.dwFileAttributes, path);
  return true;
}

bool listChildren(const std::string& folder, std::vector<WalkEntry>& children) {
  std::vector<Listed> raw;
  if (!listRaw(folder, raw)) return false;
  for (auto& item : raw) {
    WalkEntry child;
    child.path = joinTwo(folder, item.name);
    child.name = std::move(item.name);
    child.isFolder = item.isFolder;
    child.isLink = item.isLink;
    child.isRegular = !item.isFolder && !item.isLink;
    child.infoOk = true;
    child.size = item.size;
    child.modified = item.modified;
    child.cloudOnly = child.isRegular && cloudOnlyFile(item.attributes, child.path);
    children.push_back(std::move(child));
  }
  return true;
}

}  // namespace walk

// Long paths reach the system through \\?\ (sysPath), so paths serve as the folders' handles.
void walkTree(const std::string& root, const std::function<void(const WalkEntry&)>& visit,
              bool followRoot) {
  WalkEntry top;
  top.path = root;
  top.name = root;
  if (!walk::examineRoot(root, top, followRoot)) {
    top.error = true;
    visit(top);
    return;
  }
  // Pending entries in reverse visiting order, so a folder's children come right after it.
  std::vector<WalkEntry> stack;
  stack.push_back(std::move(top));
  while (!stack.empty()) {
    WalkEntry entry = std::move(stack.back());
    stack.pop_back();
    std::vector<WalkEntry> children;
    bool listed = !entry.isFolder || walk::listChildren(entry.path, children);
    entry.unlisted = !listed;
    visit(entry);
    if (!listed) continue;
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
      it->relative = entry.relative.empty() ? it->name : entry.relative + "/" + it->name;
      stack.push_back(std::move(*it));
    }
  }
}


std::string joinPath(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (auto part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '\\';
    joined += part;
  }
  if (joined.empty()) return {};
  // The volume (C: or \\server\share) stays as it is; below it separators become
  // backslashes, doubled ones and "." go, and ".." takes the element before it away.
  const std::size_t volume = volumeLength(joined);
  std::string out = joined.substr(0, volume);
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  const bool rooted = volume < joined.size() && (joined[volume] == '\\' || joined[volume] == '/');
  std::vector<std::string_view> elements;
  std::string_view rest = std::string_view(joined).substr(volume);
  while (!rest.empty()) {
    auto end = rest.find_first_of("\\/");
    std::string_view element = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (element.empty() || element == ".") continue;
    if (element == "..") {
      if (!elements.empty() && elements.back() != "..") elements.pop_back();
      else if (!rooted) elements.push_back(element);  // above a root there is nothing
      continue;
    }
    elements.push_back(element);
  }
  if (rooted) out += '\\';
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (i > 0) out += '\\';
    out += elements[i];
  }
  return out.empty() ? "." : out;
}

std::string absolutePath(const std::string& path) {
  std::wstring w = widen(path);
  DWORD n = w.empty() ? 0 : GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return joinPath({path});
  std::wstring full(n, L'\0');
  full.resize(GetFullPathNameW(w.c_str(), n, full.data(), nullptr));
  return joinPath({narrow(full)});
}

std::string parentFolder(const std::string& path) {
  auto slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return "";
  // The separator right after the volume belongs to the root: C:\x gives C:\.
  if (slash <= volumeLength(path)) return path.substr(0, slash + 1);
  return path.substr(0, slash);
}

std::string knownUserFolder(std::string_view folder) {
  // FOLDERID_Desktop, _Documents, _Downloads, _Pictures, _Music, _Videos and _Profile.
  static const struct {
    std::string_view folder;
    GUID id;
  } kKnown[] = {
      {"Desktop", {0xB4BFCC3A, 0xDB2C, 0x424C, {0xB0, 0x29, 0x7F, 0xE9, 0x9A, 0x87, 0xC6, 0x41}}},
      {"Documents", {0xFDD39AD0, 0x238F, 0x46AF, {0xAD, 0xB4, 0x6C, 0x85, 0x48, 0x03, 0x69, 0xC7}}},
      {"Downloads", {0x374DE290, 0x123F, 0x4565, {0x91, 0x64, 0x39, 0xC4, 0x92, 0x5E, 0x46, 0x7B}}},
      {"Pictures", {0x33E28130, 0x4E1E, 0x4676, {0x83, 0x5A, 0x98, 0x39, 0x5C, 0x3B, 0xC3, 0xBB}}},
      {"Music", {0x4BD8D571, 0x6D19, 0x48D3, {0xBE, 0x97, 0x42, 0x22, 0x20, 0x08, 0x0E, 0x43}}},
      {"Videos", {0x18989B1D, 0x99B5, 0x455B, {0x84, 0x1C, 0xAB, 0x7C, 0x74, 0xE4, 0xDD, 0xFC}}},
      {"Profile", {0x5E6C858F, 0x0E22, 0x4760, {0x9A, 0xFE, 0xEA, 0x33, 0x17, 0xB6, 0x71, 0x73}}},
  };
  for (const auto& known : kKnown) {
    if (known.folder != folder) continue;
    PWSTR path = nullptr;
    // Without checking that the place exists: a redirected network folder would be slow to answer.
    HRESULT hr = SHGetKnownFolderPath(known.id, KF_FLAG_DONT_VERIFY, nullptr, &path);
    std::string text = SUCCEEDED(hr) && path ? narrow(path) : "";
    CoTaskMemFree(path);
    return text;
  }
  return "";
}

std::string getEnv(const char* name) {
  std::wstring wname = widen(name);
  std::wstring value(256, L'\0');
  for (;;) {
    DWORD n = GetEnvironmentVariableW(wname.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) return "";
    if (n < value.size()) return narrow({value.data(), n});
    value.resize(n);
  }
}

std::string tempFolder() {
  wchar_t buf[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH + 1, buf);
  if (n == 0 || n > MAX_PATH) return "C:\\Windows\\Temp";
  return trimSeparators(narrow({buf, n}));
}

std::string localStamp() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04u-%02u-%02u_%02u%02u", t.wYear, t.wMonth, t.wDay, t.wHour,
                t.wMinute);
  return buf;
}

// Through the time zone's rules for that moment's own year, not today's offset.
bool zone::localCalendar(int64_t unixSeconds, Calendar& out) {
  constexpr int64_t kSecondsFrom1601 = 11644473600;
  constexpr int64_t kLastSecond = 253402300799;  // 9999-12-31 23:59:59, far past any DOS date
  if (unixSeconds < -kSecondsFrom1601 || unixSeconds > kLastSecond) return false;
  const auto ticks = static_cast<uint64_t>(unixSeconds + kSecondsFrom1601) * 10000000u;
  FILETIME ft{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
  SYSTEMTIME utc, local;
  if (!FileTimeToSystemTime(&ft, &utc) || !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) return false;
  out = {local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
  return true;
}

bool makePrivateTempFolder(std::string& path, std::string& error) {
  OwnerOnly security;
  const std::string base = tempFolder();
  std::random_device rd;
  std::string candidate;
  for (int attempt = 0; attempt < 64; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "vostrelan-%08x%04x", rd(), rd() & 0xffff);
    candidate = joinTwo(base, name);
    // Exclusive: an existing folder of that name is never taken over.
    if (CreateDirectoryW(sysPath(candidate).c_str(), security.get())) {
      path = candidate;
      return true;
    }
    DWORD err = GetLastError();
    if (err != ERROR_ALREADY_EXISTS) {
      error = "mkdir " + candidate + ": " + message(err);
      return false;
    }
  }
  error = "mkdir " + candidate + ": " + message(ERROR_ALREADY_EXISTS);
  return false;
}

bool makeFolders(const std::string& path, std::string& error) {
  auto fail = [&](DWORD code) {
    error = "mkdir " + path + ": " + message(code);
    return false;
  };
  if (path.empty()) return fail(ERROR_PATH_NOT_FOUND);
  // Up to the deepest folder that exists, then create the missing ones downward.
  std::vector<std::string> missing;
  std::string current = trimSeparators(path);
  for (;;) {
    DWORD attributes = GetFileAttributesW(sysPath(current).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      if (attributes & FILE_ATTRIBUTE_DIRECTORY) break;
      return fail(missing.empty() ? ERROR_ALREADY_EXISTS : ERROR_DIRECTORY);
    }
    DWORD err = GetLastError();
    if (!isNotFound(err)) return fail(err);
    missing.push_back(current);
    std::string parent = trimSeparators(parentFolder(current));
    if (parent.empty() || parent == current) break;
    current = parent;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (CreateDirectoryW(sysPath(*it).c_str(), nullptr)) continue;
    DWORD err = GetLastError();
    DWORD attributes = GetFileAttributesW(sysPath(*it).c_str());
    // Another process may have made it meanwhile.
    if (err == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      continue;
    }
    return fail(err);
  }
  return true;
}

bool removeFile(const std::string& path) { return DeleteFileW(sysPath(path).c_str()); }

bool removeEmptyFolder(const std::string& path) { return RemoveDirectoryW(sysPath(path).c_str()); }

bool renameReplace(const std::string& from, const std::string& to, std::string& error) {
  const std::wstring source = sysPath(from), target = sysPath(to);
  DWORD err = 0;
  // While another handle is open on the file being replaced (a second run renaming onto
  // the same name, a virus scanner) Windows refuses for a moment: try again for a while.
  for (int attempt = 0; attempt < 40; ++attempt) {
    if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    err = GetLastError();
    if (err != ERROR_ACCESS_DENIED && err != ERROR_SHARING_VIOLATION && err != ERROR_LOCK_VIOLATION) break;
    Sleep(25);
  }
  error = "rename " + to + ": " + message(err);
  return false;
}

bool renameNew(const std::string& from, const std::string& to, bool& taken, std::string& error) {
  const std::wstring source = sysPath(from), target = sysPath(to);
  DWORD err = 0;
  for (int attempt = 0; attempt < 40; ++attempt) {
    if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
    err = GetLastError();
    if (err != ERROR_SHARING_VIOLATION && err != ERROR_LOCK_VIOLATION) break;
    Sleep(25);
  }
  taken = err == ERROR_ALREADY_EXISTS || err == ERROR_FILE_EXISTS;
  error = "rename " + to + ": " + message(err);
  return false;
}

bool sameFile(const std::string& a, const std::string& b) {
  BY_HANDLE_FILE_INFORMATION info[2];
  const std::string* paths[2] = {&a, &b};
  for (int i = 0; i < 2; ++i) {
    Handle f{CreateFileW(sysPath(*paths[i]).c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    if (!f.ok() || !GetFileInformationByHandle(f.h, &info[i])) return false;
  }
  return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
         info[0].nFileIndexHigh == info[1].nFileIndexHigh &&
         info[0].nFileIndexLow == info[1].nFileIndexLow;
}

InputFile::~InputFile() { close(); }

namespace {

// Opening a pipe or a device returns at once; only a file on a disk is kept.
bool keepDiskFile(HANDLE h, intptr_t& handle) {
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(h);
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  handle = reinterpret_cast<intptr_t>(h);
  return true;
}

bool sameObject(HANDLE a, HANDLE b) {
  BY_HANDLE_FILE_INFORMATION x, y;
  return GetFileInformationByHandle(a, &x) && GetFileInformationByHandle(b, &y) &&
         x.dwVolumeSerialNumber == y.dwVolumeSerialNumber && x.nFileIndexHigh == y.nFileIndexHigh &&
         x.nFileIndexLow == y.nFileIndexLow;
}

}  // namespace

bool InputFile::open(const std::string& path) {
  close();
  return keepDiskFile(CreateFileW(sysPath(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr),
                      handle_);
}

bool InputFile::open(const WalkEntry& entry) {
  if (entry.isLink) {
    close();
    SetLastError(ERROR_CANT_ACCESS_FILE);
    return false;
  }
  return open(entry.path);
}

// Windows gives no handle-relative opens here: each file is opened by its full path (sysPath
// takes it past the classic length limit), and only the last component is checked for a link.
TreeFiles::TreeFiles(std::string root) : root_(std::move(root)) {}

TreeFiles::~TreeFiles() = default;

bool TreeFiles::open(std::string_view relative, InputFile& file) {
  file.close();
  if (relative.empty()) return file.open(root_);
  std::string path = root_;
  if (!path.empty() && !isSeparator(path.back())) path += '\\';
  for (std::size_t start = 0; start <= relative.size();) {
    const std::size_t end = std::min(relative.find('/', start), relative.size());
    const std::string_view part = relative.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") {
      SetLastError(ERROR_INVALID_NAME);
      return false;
    }
    path.append(part);
    if (end < relative.size()) path += '\\';
    start = end + 1;
  }
  // The entry itself, not what it names: a link put in place of a file after the walk shows here.
  HANDLE h = CreateFileW(sysPath(path).c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_FLAG_SEQUENTIAL_SCAN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) ||
      isLink(tag.FileAttributes, tag.ReparseTag)) {
    CloseHandle(h);
    SetLastError(ERROR_CANT_ACCESS_FILE);
    return false;
  }
  if (!(tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return keepDiskFile(h, file.handle_);
  // Another reparse point (a cloud placeholder, a deduplicated file) gives its data only when
  // opened plainly; it must be the same file that was checked.
  Handle checked{h};
  if (!file.open(path)) return false;
  if (sameObject(checked.h, reinterpret_cast<HANDLE>(file.handle_))) return true;
  file.close();
  SetLastError(ERROR_CANT_ACCESS_FILE);
  return false;
}

std::ptrdiff_t InputFile::read(void* buffer, std::size_t size) {
  DWORD got = 0;
  DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (!ReadFile(reinterpret_cast<HANDLE>(handle_), buffer, want, &got, nullptr)) return -1;
  return got;
}

bool InputFile::seek(uint64_t offset) {
  LARGE_INTEGER to;
  to.QuadPart = static_cast<LONGLONG>(offset);
  return offset <= static_cast<uint64_t>(INT64_MAX) &&
         SetFilePointerEx(reinterpret_cast<HANDLE>(handle_), to, nullptr, FILE_BEGIN);
}

int64_t InputFile::length() const {
  LARGE_INTEGER size;
  return GetFileSizeEx(reinterpret_cast<HANDLE>(handle_), &size) ? static_cast<int64_t>(size.QuadPart) : -1;
}

void InputFile::close() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
  handle_ = -1;
}

OutputFile::~OutputFile() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool OutputFile::create(const std::string& path, int mode, std::string& error) {
  // Windows has no permission bits; a mode without the owner's write bit marks the file read-only.
  DWORD attributes = (mode & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
  HANDLE h = CreateFileW(sysPath(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                         attributes, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = "open " + path + ": " + message(GetLastError());
    return false;
  }
  handle_ = reinterpret_cast<intptr_t>(h);
  path_ = path;
  return true;
}

bool OutputFile::write(const void* data, std::size_t size, std::string& error) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    DWORD put = 0;
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    BOOL ok = WriteFile(reinterpret_cast<HANDLE>(handle_), p, want, &put, nullptr);
    if (!ok || put == 0) {
      error = "write " + path_ + ": " + message(ok ? ERROR_DISK_FULL : GetLastError());
      return false;
    }
    p += put;
    size -= put;
  }
  return true;
}

// Windows keeps access in lists of its own; a new file inherits its folder's.
bool OutputFile::setPermissions(uint32_t, std::string&) { return true; }

bool OutputFile::close(std::string& error, bool durable) {
  if (handle_ == -1) return true;
  HANDLE h = reinterpret_cast<HANDLE>(handle_);
  handle_ = -1;
  bool ok = !durable || FlushFileBuffers(h);
  DWORD err = GetLastError();
  if (!CloseHandle(h) && ok) {
    ok = false;
    err = GetLastError();
  }
  if (!ok) error = "close " + path_ + ": " + message(err);
  return ok;
}

uint32_t creationMask() { return 0; }

std::string lastErrorMessage() { return message(GetLastError()); }

}  // namespace plat
