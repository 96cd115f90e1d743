// Restoring into folders on POSIX: every name is opened relative to its folder's descriptor
// with O_NOFOLLOW, and renames never replace unless asked.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/placed_folder.h"

namespace plat {
namespace {

// Keeps a descriptor open for each folder and reaches the names in it through that descriptor, so
// a folder moved or swapped on the way there does not redirect the work. A caller opens the chosen
// root with open(), goes down with openChild(), and creates, writes and closes a PlacedFile before
// renaming it if it wants a finished file to appear at once. Each object owns its descriptor, with
// -1 for none, and gives it up when moved from or destroyed. Failures come back as false with a
// text built from errno, which must therefore be read before another system call.
std::string fail(const std::string& what, const std::string& path) { return what + " " + path + ": " + std::strerror(errno); }

timespec at(int64_t seconds) { return timespec{static_cast<time_t>(seconds), 0}; }

}  // namespace

PlacedFolder::PlacedFolder(PlacedFolder&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)), path_(std::move(other.path_)) {}

// The descriptor held so far is closed first; the self check keeps an object from closing the one
// it is about to keep.
PlacedFolder& PlacedFolder::operator=(PlacedFolder&& other) noexcept {
  if (this != &other) {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = std::exchange(other.handle_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

PlacedFolder::~PlacedFolder() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool PlacedFolder::open(const std::string& path, bool create, std::string& error) {
  if (create && !makeFolders(path, error)) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return error = fail("open", path), false;
  *this = PlacedFolder();
  // The old folder was let go only after the new one opened, so a failed open() leaves the object
  // as it was.
  handle_ = fd;
  path_ = path;
  return true;
}

// Tries to make the folder first and takes EEXIST as a normal answer, which leaves no gap between
// a check and the making. Whatever stands there is then judged by the open, which refuses links
// and files. On failure this object keeps its earlier folder, but `made` may be true and the new
// folder stays on disk.
bool PlacedFolder::openChild(const PlacedFolder& parent, const std::string& name, bool& made, std::string& error,
                             uint32_t mode) {
  const int dir = static_cast<int>(parent.handle_);
  const std::string path = parent.path_ + "/" + name;
  made = ::mkdirat(dir, name.c_str(), static_cast<mode_t>(mode)) == 0;
  if (!made && errno != EEXIST) return error = fail("mkdir", path), false;
  const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return error = errno == ELOOP || errno == ENOTDIR ? "已有同名的链接或文件: " + path : fail("open", path), false;
  // The creation mask may have taken bits that `mode` keeps on purpose (the owner's, of a folder).
  if (made && ::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
    // The text is built before the close, which could change errno.
    error = fail("chmod", path);
    ::close(fd);
    return false;
  }
  *this = PlacedFolder();
  handle_ = fd;
  path_ = path;
  return true;
}

PlacedEntry PlacedFolder::look(const std::string& name) const {
  PlacedEntry e;
  struct stat st;
  if (::fstatat(static_cast<int>(handle_), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    // A missing name is an ordinary answer with no error text. After other failures `exists` is
    // false too, so a caller must look at `error` before taking the name as free.
    if (errno != ENOENT) e.error = std::strerror(errno);
    return e;
  }
  e.exists = true;
  e.isFolder = S_ISDIR(st.st_mode);
  e.isRegular = S_ISREG(st.st_mode);
  e.isLink = S_ISLNK(st.st_mode);
  e.size = st.st_size;
  return e;
}

bool PlacedFolder::createFile(const std::string& name, PlacedFile& file, std::string& error, uint32_t mode) const {
  const std::string path = path_ + "/" + name;
  // O_EXCL makes the call fail on any existing name, a dangling link included.
  const int fd = ::openat(static_cast<int>(handle_), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          static_cast<mode_t>(mode));
  if (fd < 0) return error = fail("open", path), false;
  // The handle is simply replaced, so `file` should be a fresh PlacedFile.
  file.handle_ = fd;
  file.path_ = path;
  return true;
}

bool PlacedFolder::openRead(const std::string& name, InputFile& file) const {
  WalkEntry e;
  e.folder = handle_;
  e.name = name;
  e.path = path_ + "/" + name;
  // Set without a look at the file; turning away links and special files is left to
  // InputFile::open().
  e.isRegular = true;
  return file.open(e);
}

bool PlacedFolder::rename(const std::string& from, const std::string& to, bool replace, bool& taken,
                          std::string& error) const {
  taken = false;
  const int dir = static_cast<int>(handle_);
  // RENAME_NOREPLACE has the kernel check and rename in one step, so a `to` that appears at the
  // last moment is not overwritten.
  if (::renameat2(dir, from.c_str(), dir, to.c_str(), replace ? 0 : RENAME_NOREPLACE) == 0) return true;
  taken = errno == EEXIST;
  error = fail("rename", path_ + "/" + to);
  return false;
}

bool PlacedFolder::remove(const std::string& name) const {
  return ::unlinkat(static_cast<int>(handle_), name.c_str(), 0) == 0;
}

// Creating, renaming or removing entries renews a folder's time, so this belongs after its
// contents are done. The access time stays as it is.
bool PlacedFolder::setModified(int64_t unixSeconds) const {
  const timespec times[2] = {{0, UTIME_OMIT}, at(unixSeconds)};
  return ::futimens(static_cast<int>(handle_), times) == 0;
}

PlacedFile::~PlacedFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool PlacedFile::write(const void* data, std::size_t size, std::string& error) {
  auto p = static_cast<const char*>(data);
  // Whole blocks of zeros become a hole: a sparse file stays sparse.
  constexpr std::size_t kBlock = 4096;
  // A zero first byte and each byte equal to the next means that all are zero. 8192 zeros are
  // skipped with one seek, while 5000 are written, not being whole blocks.
  if (size >= kBlock && size % kBlock == 0 && p[0] == 0 && std::memcmp(p, p + 1, size - 1) == 0) {
    if (::lseek(static_cast<int>(handle_), static_cast<off_t>(size), SEEK_CUR) < 0) return error = fail("seek", path_), false;
    // A seek alone does not lengthen a file: 4096 zeros skipped at offset 8192 leave it 8192 bytes
    // long until close() extends it to 12288.
    holeAtEnd_ = true;
    return true;
  }
  holeAtEnd_ = false;
  while (size > 0) {
    const ssize_t n = ::write(static_cast<int>(handle_), p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A write of nothing sets no errno, so one is supplied for the message, and the loop ends
      // rather than spinning.
      if (n == 0) errno = ENOSPC;
      return error = fail("write", path_), false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool PlacedFile::setModified(int64_t unixSeconds) {
  const timespec times[2] = {{0, UTIME_OMIT}, at(unixSeconds)};
  return ::futimens(static_cast<int>(handle_), times) == 0;
}

bool PlacedFile::close(std::string& error) {
  if (handle_ < 0) return true;
  if (holeAtEnd_) {
    const off_t end = ::lseek(static_cast<int>(handle_), 0, SEEK_CUR);
    if (end < 0 || ::ftruncate(static_cast<int>(handle_), end) != 0) {
      error = fail("truncate", path_);
      ::close(static_cast<int>(std::exchange(handle_, -1)));
      return false;
    }
  }
  // The handle is forgotten even when the close fails, so the destructor does not close the same
  // number again.
  const int rc = ::close(static_cast<int>(std::exchange(handle_, -1)));
  if (rc != 0) return error = fail("close", path_), false;
  return true;
}

}  // namespace plat
