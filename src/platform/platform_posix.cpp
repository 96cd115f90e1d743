// POSIX side of the platform layer: UTF-8 paths are the system's own.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <limits>

#include "platform/platform.h"

namespace plat {
namespace {

std::string message(int err) { return std::strerror(err); }

bool isNotFound(int err) { return err == ENOENT || err == ENOTDIR; }

struct DirHandle {
  DIR* dir;
  ~DirHandle() {
    if (dir) closedir(dir);
  }
};

// One listing, sorted by name; lstat gives each entry's own kind and size.
struct Listed {
  std::string name;
  bool statOk;
  struct stat st;
};
bool listRaw(const std::string& path, std::vector<Listed>& out) {
  DirHandle h{opendir(path.c_str())};
  if (!h.dir) return false;
  int fd = dirfd(h.dir);
  errno = 0;
  while (dirent* e = readdir(h.dir)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    Listed item{std::move(name), false, {}};
    item.statOk = fstatat(fd, item.name.c_str(), &item.st, AT_SYMLINK_NOFOLLOW) == 0;
    out.push_back(std::move(item));
  }
  std::sort(out.begin(), out.end(), [](const Listed& a, const Listed& b) { return a.name < b.name; });
  return true;
}

std::string joinTwo(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (a.back() == '/') return a + b;
  return a + "/" + b;
}

}  // namespace

Status statPath(const std::string& path) {
  Status s;
  struct stat st;
  if (path.empty()) {
    s.notFound = true;
    s.error = message(ENOENT);
    return s;
  }
  if (::stat(path.c_str(), &st) != 0) {
    int err = errno;
    s.notFound = isNotFound(err);
    s.error = message(err);
    return s;
  }
  s.ok = true;
  s.isFolder = S_ISDIR(st.st_mode);
  s.isRegular = S_ISREG(st.st_mode);
  s.size = st.st_size;
  return s;
}

// The size a listing gives an entry: a folder has none, and a symbolic link
// counts 0 as it does in a Windows listing, not the length of its target text.
static int64_t listedSize(const struct stat& st) {
  return S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
}

namespace walk {

bool examineRoot(const std::string& path, WalkEntry& entry) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return false;
  entry.isFolder = S_ISDIR(st.st_mode);
  entry.infoOk = true;
  entry.size = listedSize(st);
  return true;
}

bool listChildren(const std::string& folder, std::vector<WalkEntry>& children) {
  std::vector<Listed> raw;
  if (!listRaw(folder, raw)) return false;
  for (auto& item : raw) {
    WalkEntry child;
    child.path = joinTwo(folder, item.name);
    child.name = std::move(item.name);
    if (!item.statOk) {
      child.error = true;
    } else {
      child.isFolder = S_ISDIR(item.st.st_mode);
      child.infoOk = true;
      child.size = listedSize(item.st);
    }
    children.push_back(std::move(child));
  }
  return true;
}

}  // namespace walk

std::string joinPath(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (auto part : parts) {
    if (part.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  if (joined.empty()) return joined;
  std::string cleaned = std::filesystem::path(joined).lexically_normal().generic_string();
  if (cleaned.size() > 1 && cleaned.back() == '/') cleaned.pop_back();
  return cleaned;
}

std::string parentFolder(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string getEnv(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::string tempFolder() {
  std::error_code ec;
  auto p = std::filesystem::temp_directory_path(ec);
  return ec ? std::string("/tmp") : p.string();
}

std::string localStamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d_%H%M", &tm);
  return buf;
}

bool makePrivateTempFolder(std::string& path, std::string& error) {
  std::string pattern = joinTwo(tempFolder(), "vostrelan-XXXXXX");
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) {  // mkdtemp creates the folder with mode 0700
    error = "mkdir " + pattern + ": " + message(errno);
    return false;
  }
  path = buf.data();
  return true;
}

bool makeFolders(const std::string& path, std::string& error) {
  // Level by level with mode 0755, so no new folder is writable by others whatever the umask.
  int err = path.empty() ? ENOENT : 0;
  for (std::size_t end = path.find('/', 1); err == 0; end = path.find('/', end + 1)) {
    const std::string level = path.substr(0, end);
    struct stat st;
    if (!level.empty() && ::mkdir(level.c_str(), 0755) != 0 && errno != EEXIST) err = errno;
    else if (end == std::string::npos || end + 1 == path.size()) {
      if (::stat(path.c_str(), &st) != 0) err = errno;
      else if (!S_ISDIR(st.st_mode)) err = ENOTDIR;
      else return true;
    }
  }
  error = "mkdir " + path + ": " + message(err);
  return false;
}

bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool removeEmptyFolder(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

bool renameReplace(const std::string& from, const std::string& to, std::string& error) {
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  error = "rename " + to + ": " + message(errno);
  return false;
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

InputFile::~InputFile() { close(); }

bool InputFile::open(const std::string& path) {
  close();
  // Non-blocking so that opening a FIFO cannot hang; only regular files are kept.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return false;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  handle_ = fd;
  return true;
}

std::ptrdiff_t InputFile::read(void* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(static_cast<int>(handle_), buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

bool InputFile::seek(uint64_t offset) {
  if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return false;
  return ::lseek(static_cast<int>(handle_), static_cast<off_t>(offset), SEEK_SET) >= 0;
}

int64_t InputFile::length() const {
  struct stat st;
  return fstat(static_cast<int>(handle_), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

void InputFile::close() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
}

OutputFile::~OutputFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool OutputFile::create(const std::string& path, int mode, std::string& error) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) {
    error = "open " + path + ": " + message(errno);
    return false;
  }
  handle_ = fd;
  path_ = path;
  return true;
}

bool OutputFile::write(const void* data, std::size_t size, std::string& error) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(static_cast<int>(handle_), p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = "write " + path_ + ": " + message(n < 0 ? errno : ENOSPC);
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool OutputFile::close(std::string& error, bool durable) {
  if (handle_ < 0) return true;
  int fd = static_cast<int>(handle_);
  handle_ = -1;
  bool ok = !durable || ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
  int err = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) error = "close " + path_ + ": " + message(err);
  return ok;
}

std::string lastErrorMessage() { return message(errno); }

}  // namespace plat
