// POSIX side of the platform layer: UTF-8 paths are the system's own.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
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

// ENOTDIR counts too: "notes.txt/x" fails with it when notes.txt is a plain file, and that path
// does not exist either.
bool isNotFound(int err) { return err == ENOENT || err == ENOTDIR; }

std::string joinTwo(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (a.back() == '/') return a + b;
  return a + "/" + b;
}

}  // namespace

// Follows symbolic links, so the answer describes the target. A failure other than a missing path,
// such as a denied folder, leaves notFound false and gives its reason in error.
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
  s.modified = static_cast<int64_t>(st.st_mtime);
  s.mode = static_cast<uint32_t>(st.st_mode);
  s.cloudOnly = s.isRegular && cloudOnlyByHook(path);
  return s;
}

// The size a listing gives an entry: a folder has none, and a symbolic link
// counts 0 as it does in a Windows listing, not the length of its target text.
static int64_t listedSize(const struct stat& st) {
  return S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
}

namespace {

int64_t secondsOf(const struct stat& st) { return static_cast<int64_t>(st.st_mtime); }

// Callers pass the result of a call that does not follow links, except for a root walked with
// followRoot. A FIFO, socket or device leaves all three kind flags false.
void describe(const struct stat& st, WalkEntry& e) {
  e.isFolder = S_ISDIR(st.st_mode);
  e.isLink = S_ISLNK(st.st_mode);
  e.isRegular = S_ISREG(st.st_mode);
  e.infoOk = true;
  e.size = listedSize(st);
  e.modified = secondsOf(st);
  e.mode = static_cast<uint32_t>(st.st_mode);
}

// One listing of the open folder `fd`, sorted by name, each entry examined without following it.
bool listAt(int fd, std::vector<WalkEntry>& out) {
  // closedir closes the descriptor it was given, so the stream gets a duplicate and the caller's
  // fd stays open for later openat calls.
  int copy = ::dup(fd);
  if (copy < 0) return false;
  DIR* dir = ::fdopendir(copy);
  if (!dir) {
    ::close(copy);
    return false;
  }
  errno = 0;
  while (dirent* d = ::readdir(dir)) {
    std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    WalkEntry e;
    struct stat st;
    if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) describe(st, e);
    else e.error = true;
    e.name = std::move(name);
    out.push_back(std::move(e));
  }
  bool ok = errno == 0;
  ::closedir(dir);
  // Names compare by their bytes, so "B" (66) comes before "a" (97) whatever the locale, and the
  // visiting order does not depend on the file system.
  std::sort(out.begin(), out.end(),
            [](const WalkEntry& a, const WalkEntry& b) { return a.name < b.name; });
  return ok;
}

// A folder being walked: its handle (or -1 while closed to save handles), its identity, and
// the children still to visit. Paths are kept once, as lengths into the walk's current path.
struct Frame {
  int fd = -1;
  dev_t dev = 0;
  ino_t ino = 0;
  std::size_t pathLength = 0, relativeLength = 0;
  std::vector<WalkEntry> children;
  std::size_t next = 0;
};

// Folder handles kept open at once; deeper walks reopen a parent through "..".
constexpr std::size_t kOpenFolders = 48;

// The check for a trailing slash keeps a root of "/" from giving "//etc".
void appendName(std::string& to, const std::string& name, bool separate) {
  if (separate && !to.empty() && to.back() != '/') to += '/';
  to += name;
}

}  // namespace

// Depth first, with a folder visited before its children. Each folder is opened and listed before
// its own visit, so that visit can already report it as unlisted. Frames form an explicit stack,
// so depth uses heap memory and not the call stack.
void walkTree(const std::string& root, const std::function<void(const WalkEntry&)>& visit,
              bool followRoot) {
  WalkEntry top;
  top.path = root;
  top.name = root;
  struct stat st;
  int fd = -1;
  if (root.empty() || (followRoot ? ::stat(root.c_str(), &st) : ::lstat(root.c_str(), &st)) != 0) {
    top.error = true;
    visit(top);
    return;
  }
  describe(st, top);
  if (followRoot && top.isFolder) top.isLink = false;
  top.cloudOnly = top.isRegular && cloudOnlyByHook(root);
  if (top.isFolder) {
    // Without followRoot, O_NOFOLLOW makes the open fail if the folder examined above has since
    // been replaced by a link.
    fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followRoot ? 0 : O_NOFOLLOW));
  }
  std::vector<Frame> frames;
  if (top.isFolder) {
    Frame f;
    // Device and inode are read from the open handle, so they belong to the folder really being
    // listed, even if the path changed since the first look.
    if (fd >= 0 && ::fstat(fd, &st) == 0 && listAt(fd, f.children)) {
      f.fd = fd;
      f.dev = st.st_dev;
      f.ino = st.st_ino;
      f.pathLength = root.size();
      frames.push_back(std::move(f));
    } else {
      if (fd >= 0) ::close(fd);
      top.unlisted = true;
    }
  }
  visit(top);

  std::string path = root, relative;
  std::size_t open = frames.size();
  while (!frames.empty()) {
    Frame& frame = frames.back();
    if (frame.next == frame.children.size()) {
      // Copied out first because pop_back destroys the frame that the reference names. The handle
      // stays open a little longer, as the way back up to a closed parent.
      int childFd = frame.fd;
      frames.pop_back();
      if (frames.empty()) {
        if (childFd >= 0) ::close(childFd);
        break;
      }
      Frame& parent = frames.back();
      if (parent.fd < 0) {
        // Climb back through "..", and only into the folder that was left.
        int up = ::openat(childFd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat ps;
        // A folder moved during the walk has another parent behind "..". Comparing device and
        // inode keeps the walk from opening the remaining names in the wrong folder.
        if (up >= 0 && ::fstat(up, &ps) == 0 && ps.st_dev == parent.dev && ps.st_ino == parent.ino) {
          parent.fd = up;
          ++open;
        } else {
          if (up >= 0) ::close(up);
          // The names are known but can no longer be reached, so they are still visited, each with
          // its error flag. If the parent's own parent is closed as well, openat on -1 fails there
          // too and the same happens one level up.
          for (auto i = parent.next; i < parent.children.size(); ++i) parent.children[i].error = true;
        }
      }
      if (childFd >= 0) {
        ::close(childFd);
        --open;
      }
      continue;
    }
    WalkEntry& child = frame.children[frame.next++];
    // Cuts both strings back to the folder before adding the next name. With root "/data" and
    // folder "sub" the lengths are 9 and 3, so "/data/sub/a.txt" becomes "/data/sub" and then
    // "/data/sub/b.txt".
    path.resize(frame.pathLength);
    relative.resize(frame.relativeLength);
    appendName(path, child.name, true);
    appendName(relative, child.name, !relative.empty());
    WalkEntry e = std::move(child);
    e.path = path;
    e.relative = relative;
    // Lent to the visitor for InputFile::open(entry). The walk owns this handle and closes it
    // later, so an entry kept after its visit must not be opened through it.
    e.folder = frame.fd;
    e.cloudOnly = e.isRegular && cloudOnlyByHook(e.path);
    Frame sub;
    if (!e.error && e.isFolder) {
      // Opening by name from the parent's handle avoids resolving the long path again, and
      // O_NOFOLLOW refuses a link put in the folder's place after the listing.
      int subFd = frame.fd < 0 ? -1
                  : ::openat(frame.fd, e.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (subFd >= 0 && ::fstat(subFd, &st) == 0 && listAt(subFd, sub.children)) {
        sub.fd = subFd;
        sub.dev = st.st_dev;
        sub.ino = st.st_ino;
        sub.pathLength = path.size();
        sub.relativeLength = relative.size();
      } else {
        if (subFd >= 0) ::close(subFd);
        e.unlisted = true;
      }
    }
    if (frame.fd < 0 && !e.isFolder) e.error = true;
    visit(e);
    if (sub.fd < 0) continue;
    // May move the vector's storage, so the references to frame and child must not be used after
    // this.
    frames.push_back(std::move(sub));
    // Closes the shallowest open handle, the one needed again last. The 49th open folder closes
    // the root's, which leaves 48; the climb reopens it when its last open subfolder is done.
    if (++open > kOpenFolders) {
      for (auto& f : frames) {
        if (f.fd >= 0) {
          ::close(f.fd);
          f.fd = -1;
          --open;
          break;
        }
      }
    }
  }
}

namespace walk {

// Expects an empty vector, since sorting and path building run over everything in it. The handle
// is closed before returning, so the entries have to be opened by path.
bool listChildren(const std::string& folder, std::vector<WalkEntry>& children) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = listAt(fd, children);
  ::close(fd);
  for (auto& child : children) {
    child.path = joinTwo(folder, child.name);
    child.cloudOnly = child.isRegular && cloudOnlyByHook(child.path);
  }
  return ok;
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
  // Purely textual: {"/a", "b/../c"} gives "/a/c" without asking the disk, so ".." after a
  // symbolic link drops the link's name and does not go to its target's parent.
  std::string cleaned = std::filesystem::path(joined).lexically_normal().generic_string();
  // The size test keeps the lone "/" of the root.
  if (cleaned.size() > 1 && cleaned.back() == '/') cleaned.pop_back();
  return cleaned;
}

std::string absolutePath(const std::string& path) {
  if (path.empty() || path[0] == '/') return joinPath({path});
  std::error_code ec;
  auto here = std::filesystem::current_path(ec);
  // If the current folder cannot be read, the empty part is skipped and the path stays relative.
  // The temporary string behind the view lives until joinPath returns.
  return joinPath({ec ? "" : here.string(), path});
}

// "/a/b" gives "/a", "/a" gives "/", and a bare "a" gives an empty string.
std::string parentFolder(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A Linux desktop's places are the XDG user directories, which the core reads itself.
std::string knownUserFolder(std::string_view) { return ""; }

// An unset variable and an empty one look the same to the caller.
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

bool zone::localCalendar(int64_t unixSeconds, Calendar& out) {
  const auto t = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  // The comparison catches a time_t too narrow for the value, which would otherwise turn into
  // another date.
  if (t != unixSeconds || !localtime_r(&t, &tm)) return false;
  // tm counts years from 1900 and months from 0, so 80 and 0 become 1980 and 1. The year is
  // widened before the addition so it cannot overflow an int.
  out = {int64_t{tm.tm_year} + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  return true;
}

bool makePrivateTempFolder(std::string& path, std::string& error) {
  std::string pattern = joinTwo(tempFolder(), "vostrelan-XXXXXX");
  // mkdtemp writes the chosen name over the X's, so it needs a writable, terminated copy. The
  // pattern itself stays intact for the error text.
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
  // For "/a/b/" the levels are "/a" (end 2) and "/a/b" (end 4); the slash at 4 is the last
  // character, so the result is checked there. The loop leaves before end + 1 could wrap around
  // from npos.
  for (std::size_t end = path.find('/', 1); err == 0; end = path.find('/', end + 1)) {
    const std::string level = path.substr(0, end);
    struct stat st;
    // An existing level is accepted without a look at its kind. If it is a plain file, creating
    // the next level fails, or the final stat finds it.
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

// Removes the name itself: a symbolic link goes and its target stays.
bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool removeEmptyFolder(const std::string& path) { return ::rmdir(path.c_str()) == 0; }

// rename swaps the target in one step, so a reader sees the old file or the new one. Both paths
// must be on the same file system.
bool renameReplace(const std::string& from, const std::string& to, std::string& error) {
  if (::rename(from.c_str(), to.c_str()) == 0) return true;
  error = "rename " + to + ": " + message(errno);
  return false;
}

bool renameNew(const std::string& from, const std::string& to, bool& taken, std::string& error) {
  int err = 0;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  err = errno;
  if (err == EINVAL || err == ENOSYS) {
    // A file system without no-replace renames: a hard link cannot replace either.
    if (::link(from.c_str(), to.c_str()) == 0) {
      ::unlink(from.c_str());
      return true;
    }
    err = errno;
  }
  // Both renameat2 and link report an existing target as EEXIST, so one test serves both routes.
  // On success taken is left as the caller set it.
  taken = err == EEXIST;
  error = "rename " + to + ": " + message(err);
  return false;
}

// False also means that one of the paths could not be examined, so it does not prove that the
// files differ.
bool sameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

InputFile::~InputFile() { close(); }

namespace {

// Inputs are opened non-blocking so that a FIFO cannot hang; only a regular file is kept.
bool keepRegular(int fd, intptr_t& handle) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    // Set after close, which may change errno, because callers build their message from it through
    // lastErrorMessage.
    errno = EINVAL;
    return false;
  }
  // Clears just this one flag and writes the others back as they were.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  handle = fd;
  return true;
}

}  // namespace

bool InputFile::open(const std::string& path) {
  close();
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  return fd >= 0 && keepRegular(fd, handle_);
}

bool InputFile::open(const WalkEntry& entry) {
  if (entry.folder < 0) return open(entry.path);
  close();
  int fd = ::openat(static_cast<int>(entry.folder), entry.name.c_str(),
                    O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  return fd >= 0 && keepRegular(fd, handle_);
}

namespace {

// The components of a walk's relative path; none may be empty, "." or "..", which would
// reach outside the folder that names them.
bool splitRelative(std::string_view relative, std::vector<std::string_view>& parts) {
  for (std::size_t start = 0;;) {
    const std::size_t end = std::min(relative.find('/', start), relative.size());
    const std::string_view part = relative.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    parts.push_back(part);
    if (end == relative.size()) return true;
    start = end + 1;
  }
}

}  // namespace

TreeFiles::TreeFiles(std::string root) : root_(std::move(root)) {}

TreeFiles::~TreeFiles() {
  for (const auto& f : folders_) {
    if (f.handle >= 0) ::close(static_cast<int>(f.handle));
  }
}

// Keeps the chain of folders from the last call open, so files asked for in walk order reopen few
// folders. No link is followed below the root.
bool TreeFiles::open(std::string_view relative, InputFile& file) {
  file.close();
  if (relative.empty()) return file.open(root_);
  std::vector<std::string_view> parts;
  if (!splitRelative(relative, parts)) {
    errno = EINVAL;
    return false;
  }
  if (folders_.empty()) {
    const int fd = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    folders_.push_back({"", fd});
  }
  // folders_[i] is the folder of parts[0, i): keep the common ancestor, drop the rest.
  const std::size_t depth = parts.size() - 1;
  // After "a/b/x", a request for "a/c/y" matches the root and "a", so keep ends at 2: "b" is
  // closed and "c" is opened from "a".
  std::size_t keep = 1;
  while (keep < folders_.size() && keep <= depth && folders_[keep].name == parts[keep - 1]) ++keep;
  for (std::size_t i = keep; i < folders_.size(); ++i) {
    if (folders_[i].handle >= 0) ::close(static_cast<int>(folders_[i].handle));
  }
  folders_.resize(keep);
  // Handles are closed from the shallowest, so the nearest held ancestor reopens the rest; the
  // root is always held.
  std::size_t from = keep - 1;
  while (folders_[from].handle < 0) --from;
  // Also refills folders that kept their name but lost their handle, as happens when a shallow
  // file follows a very deep one.
  for (std::size_t i = from + 1; i <= depth; ++i) {
    const std::string name(parts[i - 1]);
    const int fd = ::openat(static_cast<int>(folders_[i - 1].handle), name.c_str(),
                            O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      folders_.resize(i);  // those below were closed and are named by nothing held
      return false;
    }
    if (i < folders_.size()) folders_[i].handle = fd;
    else folders_.push_back({name, fd});
    // At i = 48 this closes folders_[1], leaving the root and 2 to 48, which is 48 handles. The
    // index is at least 1, so the root is never closed here.
    if (i >= kOpenFolders && folders_[i + 1 - kOpenFolders].handle >= 0) {
      ::close(static_cast<int>(folders_[i + 1 - kOpenFolders].handle));
      folders_[i + 1 - kOpenFolders].handle = -1;
    }
  }
  const std::string name(parts.back());
  const int fd = ::openat(static_cast<int>(folders_[depth].handle), name.c_str(),
                          O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  return fd >= 0 && keepRegular(fd, file.handle_);
}

// Returns 0 at the end of the file and -1 on an error, with errno set. It may give fewer bytes
// than asked, so callers loop until 0.
std::ptrdiff_t InputFile::read(void* buffer, std::size_t size) {
  for (;;) {
    ssize_t n = ::read(static_cast<int>(handle_), buffer, size);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

bool InputFile::seek(uint64_t offset) {
  // A larger offset would turn negative in the cast to off_t.
  if (offset > static_cast<uint64_t>(std::numeric_limits<off_t>::max())) return false;
  return ::lseek(static_cast<int>(handle_), static_cast<off_t>(offset), SEEK_SET) >= 0;
}

int64_t InputFile::length() const {
  struct stat st;
  return fstat(static_cast<int>(handle_), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

void InputFile::close() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  // Marks the object as empty, so a second close or the destructor does nothing.
  handle_ = -1;
}

// Closes without reporting a failure, so a writer has to call close itself to learn whether the
// content was kept.
OutputFile::~OutputFile() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool OutputFile::create(const std::string& path, int mode, std::string& error) {
  // O_EXCL refuses an existing name, links included, so a caller that removes the path after a
  // failure removes its own file. The umask still narrows mode: 0644 under 077 gives 0600.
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
    // A write of nothing sets no errno, so it is reported as a full disk; looping on it might
    // never end.
    if (n <= 0) {
      error = "write " + path_ + ": " + message(n < 0 ? errno : ENOSPC);
      return false;
    }
    // The system may take less than asked: after 65536 of 100000 bytes, the next round writes the
    // remaining 34464.
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool OutputFile::setPermissions(uint32_t permissions, std::string& error) {
  // Unlike the mode given to create, these bits are not narrowed by the umask.
  if (::fchmod(static_cast<int>(handle_), static_cast<mode_t>(permissions)) == 0) return true;
  error = "chmod " + path_ + ": " + message(errno);
  return false;
}

bool OutputFile::close(std::string& error, bool durable) {
  if (handle_ < 0) return true;
  int fd = static_cast<int>(handle_);
  // Cleared before anything can fail, so the descriptor is never closed twice. A repeated close
  // then returns true at the top.
  handle_ = -1;
  // EINVAL and EROFS mean that this kind of file cannot be synced, which is not taken as lost
  // data.
  bool ok = !durable || ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
  int err = errno;
  // Closing can report a delayed write error. It counts only if the sync went well, so the first
  // error is the one kept.
  if (::close(fd) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) error = "close " + path_ + ": " + message(err);
  return ok;
}

uint32_t creationMask() {
  // Linux tells it without changing it; elsewhere it is read by setting it back at once.
  if (FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[256];
    unsigned mask = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, f)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
    std::fclose(f);
    // A status file without this line falls through to the umask calls. The value is read as
    // octal: "0022" becomes 18.
    if (found) return mask;
  }
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return static_cast<uint32_t>(mask);
}

// Call it directly after the failure, before another system call replaces errno.
std::string lastErrorMessage() { return message(errno); }

}  // namespace plat
