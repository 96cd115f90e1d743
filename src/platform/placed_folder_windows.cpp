// Restoring into folders on Windows: each folder is held open without delete sharing while it
// is used, so that it cannot be swapped for a junction, and a name that is a reparse point is
// never opened through.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <utility>

#include "platform/placed_folder.h"
#include "platform/windows_text.h"

namespace plat {
namespace {

// Holds each folder through an open handle that pins it in place, while the names in it are
// reached by full path built from the folder's own path. A PlacedFolder must therefore stay alive
// as long as names below it are used. The caller opens a root, goes down with openChild(), and
// gets files from createFile() to be written and closed. Handles are owned by one object at a
// time, with -1, the value of INVALID_HANDLE_VALUE, for none. Error texts come from the thread's
// last error, so they are made before other calls can replace it.
std::string fail(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + lastErrorMessage();
}

// Counts 100-nanosecond steps from 1601, so 1970 itself becomes 116444736000000000. Moments before
// 1601 would wrap around and must not be passed.
FILETIME fileTime(int64_t unixSeconds) {
  const uint64_t ticks = static_cast<uint64_t>(unixSeconds + 11644473600LL) * 10000000ULL;
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// The folder itself, not what a reparse point there leads to; null when it is none.
HANDLE openFolder(const std::string& path) {
  // Attribute writing is asked for because setModified() works on this handle, and backup
  // semantics because CreateFileW opens no folder without it.
  HANDLE h = CreateFileW(sysPath(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  BY_HANDLE_FILE_INFORMATION info{};
  // The attributes are read from the open handle rather than by name, so what is checked is
  // exactly what is held.
  if (!GetFileInformationByHandle(h, &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    CloseHandle(h);
    // Set after CloseHandle so that it is the last word; openChild() tells by this code that the
    // name is taken by a link or file.
    SetLastError(ERROR_CANT_ACCESS_FILE);
    return nullptr;
  }
  return h;
}

}  // namespace

PlacedFolder::PlacedFolder(PlacedFolder&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)) {}

// Closes the handle held so far before taking the other's, which is left at -1 so that it is
// closed once.
PlacedFolder& PlacedFolder::operator=(PlacedFolder&& other) noexcept {
  if (this != &other) {
    if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = std::exchange(other.handle_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

PlacedFolder::~PlacedFolder() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool PlacedFolder::open(const std::string& path, bool create, std::string& error) {
  if (create && !makeFolders(path, error)) return false;
  // The chosen folder may itself be a junction (a moved Documents folder): it is followed.
  HANDLE h = CreateFileW(sysPath(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return error = fail("open", path), false;
  *this = PlacedFolder();
  // Any earlier folder was released after the new handle was in hand, so a failed open() changes
  // nothing in the object.
  handle_ = reinterpret_cast<intptr_t>(h);
  path_ = path;
  return true;
}

bool PlacedFolder::openChild(const PlacedFolder& parent, const std::string& name, bool& made, std::string& error,
                             uint32_t) {
  const std::string path = parent.path_ + "\\" + name;
  made = CreateDirectoryW(sysPath(path).c_str(), nullptr) != 0;
  // The code for an existing name also covers a plain file or a junction; openFolder() then sorts
  // those out.
  if (!made && GetLastError() != ERROR_ALREADY_EXISTS) return error = fail("mkdir", path), false;
  HANDLE h = openFolder(path);
  if (!h) return error = GetLastError() == ERROR_CANT_ACCESS_FILE ? "已有同名的链接或文件: " + path : fail("open", path), false;
  *this = PlacedFolder();
  handle_ = reinterpret_cast<intptr_t>(h);
  path_ = path;
  return true;
}

// The attributes are those of the name itself, so a link is reported without touching its target.
// Both not-found codes mean a free name; other failures fill `error` and also leave `exists`
// false.
PlacedEntry PlacedFolder::look(const std::string& name) const {
  PlacedEntry e;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(sysPath(path_ + "\\" + name).c_str(), GetFileExInfoStandard, &data)) {
    const DWORD code = GetLastError();
    if (code != ERROR_FILE_NOT_FOUND && code != ERROR_PATH_NOT_FOUND) e.error = lastErrorMessage();
    return e;
  }
  e.exists = true;
  e.isLink = data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
  // A junction carries the folder bit as well: attributes 0x410 give isLink alone, neither
  // isFolder nor isRegular.
  e.isFolder = !e.isLink && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  e.isRegular = !e.isLink && !e.isFolder && !(data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE);
  // Widened before the shift, as moving a 32-bit value by 32 is undefined; high 1 and low 0 make
  // 4294967296.
  e.size = static_cast<int64_t>(uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow);
  return e;
}

bool PlacedFolder::createFile(const std::string& name, PlacedFile& file, std::string& error, uint32_t) const {
  const std::string path = path_ + "\\" + name;
  // The share mode of 0 keeps others from opening the file until it is closed, so openRead() on it
  // must wait for that. CREATE_NEW fails on any existing name.
  HANDLE h = CreateFileW(sysPath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return error = fail("open", path), false;
  file.handle_ = reinterpret_cast<intptr_t>(h);
  file.path_ = path;
  return true;
}

// look() turns away missing names, links, folders and devices first. No folder handle goes into
// the entry, so its full path has to lead to the file.
bool PlacedFolder::openRead(const std::string& name, InputFile& file) const {
  if (!look(name).isRegular) return false;
  WalkEntry e;
  e.path = path_ + "\\" + name;
  e.name = name;
  e.isRegular = true;
  return file.open(e);
}

bool PlacedFolder::rename(const std::string& from, const std::string& to, bool replace, bool& taken,
                          std::string& error) const {
  taken = false;
  // Without the replace flag an existing `to` makes the move fail, so no separate check is needed
  // beforehand.
  if (MoveFileExW(sysPath(path_ + "\\" + from).c_str(), sysPath(path_ + "\\" + to).c_str(),
                  replace ? MOVEFILE_REPLACE_EXISTING : 0)) {
    return true;
  }
  // Kept at once, before building the message can disturb the last error.
  const DWORD code = GetLastError();
  taken = code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS;
  error = fail("rename", path_ + "\\" + to);
  return false;
}

// DeleteFileW removes no folders, so a folder or junction at `name` gives false.
bool PlacedFolder::remove(const std::string& name) const { return DeleteFileW(sysPath(path_ + "\\" + name).c_str()); }

// The two nulls leave the creation and access times alone.
bool PlacedFolder::setModified(int64_t unixSeconds) const {
  const FILETIME t = fileTime(unixSeconds);
  return SetFileTime(reinterpret_cast<HANDLE>(handle_), nullptr, nullptr, &t);
}

PlacedFile::~PlacedFile() {
  if (handle_ != -1) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

// Zeros are written like other bytes here, so the file has its full length without any work in
// close().
bool PlacedFile::write(const void* data, std::size_t size, std::string& error) {
  auto p = static_cast<const char*>(data);
  while (size > 0) {
    DWORD done = 0;
    // WriteFile takes a 32-bit count, and 4 GiB cast to it would be 0. In steps of at most 1 GiB,
    // a 3 GiB buffer goes out in three writes.
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    // Success with nothing written counts as failure too, or the loop would not end.
    if (!WriteFile(reinterpret_cast<HANDLE>(handle_), p, want, &done, nullptr) || done == 0) {
      return error = fail("write", path_), false;
    }
    p += done;
    size -= done;
  }
  return true;
}

// Needs the open handle, so it has to come before close().
bool PlacedFile::setModified(int64_t unixSeconds) {
  const FILETIME t = fileTime(unixSeconds);
  return SetFileTime(reinterpret_cast<HANDLE>(handle_), nullptr, nullptr, &t);
}

// Closing again, or closing a file never opened, succeeds. The handle is dropped even on failure,
// so the destructor does not repeat the close.
bool PlacedFile::close(std::string& error) {
  if (handle_ == -1) return true;
  if (!CloseHandle(reinterpret_cast<HANDLE>(std::exchange(handle_, -1)))) return error = fail("close", path_), false;
  return true;
}

}  // namespace plat
