// The small layer between the portable backend and the operating system.
// Every path crossing this layer is UTF-8 text; each platform converts at its edge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

#ifdef _WIN32
inline constexpr bool kBackslashSeparates = true;
// Where the user's stores are looked for when LOCALAPPDATA, APPDATA or USERPROFILE is unset:
// in the XDG places of a Linux desktop, or (Windows) nowhere else.
inline constexpr bool kXdgPlaces = false;
#else
inline constexpr bool kBackslashSeparates = false;
inline constexpr bool kXdgPlaces = true;
#endif

// Outcome of a status query that follows links.
struct Status {
  bool ok = false;
  bool notFound = false;  // the failure means "this path does not exist"
  bool isFolder = false;
  bool isRegular = false;
  int64_t size = 0;
  int64_t modified = 0;  // last change, seconds since 1970 UTC
  uint32_t mode = 0;     // type and permission bits where the system has them (POSIX), else 0
  bool cloudOnly = false;  // see isCloudOnly()
  std::string error;  // the system's message when !ok
};
Status statPath(const std::string& path);

// Windows' attribute bits of a file whose data a cloud service keeps (a placeholder): reading
// its data downloads it; listing it and reading its attributes do not.
inline constexpr uint32_t kAttributeOffline = 0x1000;
inline constexpr uint32_t kAttributeRecallOnOpen = 0x00040000;
inline constexpr uint32_t kAttributeRecallOnDataAccess = 0x00400000;
// True when a file with these attributes has its data only in the cloud.
bool isCloudOnly(uint32_t attributes);
// Systems without placeholders never report such a file; their tests name one through this
// hook (a path for which it returns true counts as cloud-only). Unset in the programs.
void setCloudOnlyHook(std::function<bool(const std::string& path)> hook);
bool cloudOnlyByHook(const std::string& path);

// The system's own place of one of the user's standard folders, named as the English folder
// of a Windows profile ("Desktop", "Documents", "Downloads", "Pictures", "Music", "Videos"),
// with the user's or a sync client's redirection followed, or "Profile", the user's own profile
// folder. "" when the system names none: always on systems without such a registry.
std::string knownUserFolder(std::string_view folder);

// One entry of a folder walk. Links are never followed below the root: a link is
// reported as a non-folder with the link entry's own size.
struct WalkEntry {
  std::string path;      // full path as the walk reached it
  std::string relative;  // components below the root joined with '/'; empty for the root
  std::string name;      // last component
  bool error = false;    // could not be examined
  bool unlisted = false; // a folder whose listing failed: nothing below it was seen
  bool isFolder = false;
  bool isLink = false;     // a symbolic link or another name for a place elsewhere
  bool isRegular = false;  // a plain file (not a FIFO, socket or device)
  bool infoOk = false;     // size and modified below are known
  bool cloudOnly = false;  // a file whose data is only in the cloud (isCloudOnly)
  int64_t size = 0;
  int64_t modified = 0;    // last change, seconds since 1970 UTC
  uint32_t mode = 0;       // type and permission bits of the entry itself (POSIX), else 0
  intptr_t folder = -1;    // the containing folder's handle while the entry is visited, or -1
};
// Depth first, the root included; each folder's entries come from one listing in
// ascending byte order of their UTF-8 names. Iterative, and reaching entries through open
// folder handles where the system has them: neither depth nor path length limits it.
// `followRoot`: a root that is a link to a folder is walked as that folder.
void walkTree(const std::string& root, const std::function<void(const WalkEntry&)>& visit,
              bool followRoot = false);

// One listing of `folder` in ascending byte order of the names, each child examined
// without following it; false when it cannot be listed.
namespace walk {
bool listChildren(const std::string& folder, std::vector<WalkEntry>& children);
}  // namespace walk

struct ListEntry {
  std::string name;
  bool isFolder = false;  // a real folder, links not followed
};
// Names in ascending byte order. False when the folder cannot be listed.
bool listFolder(const std::string& path, std::vector<ListEntry>& out);

// The platform's path join; empty parts are dropped and the result is cleaned
// of doubled separators and "." and ".." elements.
std::string joinPath(std::initializer_list<std::string_view> parts);

// `path` made absolute against the working folder and cleaned as joinPath() cleans.
std::string absolutePath(const std::string& path);

// The folder part of a path ("" when it has none).
std::string parentFolder(const std::string& path);

std::string getEnv(const char* name);  // unset reads as ""
std::string tempFolder();
std::string localStamp();  // local time as YYYY-MM-DD_HHMM

// A moment in the MS-DOS form that ZIP headers carry: local time in 2-second steps.
struct DosTime {
  uint16_t time = 0;  // hour << 11 | minute << 5 | second / 2
  uint16_t date = 0;  // (year - 1980) << 9 | month << 5 | day
};
// The local time of `unixSeconds` (seconds since 1970 UTC) in MS-DOS form. The form
// holds the years 1980 to 2107 only: earlier moments become 1980-01-01 00:00:00 and
// later ones 2107-12-31 23:59:58.
DosTime localDosTime(int64_t unixSeconds);

// What each platform gives localDosTime.
namespace zone {
struct Calendar {
  int64_t year;
  int month, day, hour, minute, second;  // month and day from 1
};
// The local calendar time of `unixSeconds`; false when the system cannot convert it.
bool localCalendar(int64_t unixSeconds, Calendar& out);
}  // namespace zone

// The whole file; `slack` more bytes of capacity are reserved behind its end (for a parser
// that reads past it), so that the text is never copied to make room.
bool readWholeFile(const std::string& path, std::string& out, std::string& error,
                   std::size_t slack = 0);

// A new folder with a random name and owner-only access inside the temporary folder.
bool makePrivateTempFolder(std::string& path, std::string& error);
// Creates the folder and its missing parents (0755 where the system has such bits).
// On failure error reads "mkdir <path>: <message>".
bool makeFolders(const std::string& path, std::string& error);
bool removeFile(const std::string& path);
bool removeEmptyFolder(const std::string& path);
// A new file (created exclusively, 0600) with the content of `from`.
bool copyFile(const std::string& from, const std::string& to, std::string& error);  // leaves nothing at `to` on failure
// Replaces `to` if it exists.
bool renameReplace(const std::string& from, const std::string& to, std::string& error);
// Never replaces: when `to` exists, fails with `taken` set.
bool renameNew(const std::string& from, const std::string& to, bool& taken, std::string& error);
// True when both paths name the same file system object.
bool sameFile(const std::string& a, const std::string& b);

// A file opened for reading. Only regular files are opened: a FIFO, socket or
// device is refused without blocking.
class InputFile {
 public:
  InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();
  bool open(const std::string& path);
  // Opens a file that a walk is visiting, through its folder's handle where there is one,
  // never following a link.
  bool open(const WalkEntry& entry);
  // Bytes read, 0 at the end, -1 on a read error.
  std::ptrdiff_t read(void* buffer, std::size_t size);
  // Moves the read position to `offset` bytes from the start.
  bool seek(uint64_t offset);
  // The open file's length in bytes, -1 when it cannot be queried.
  int64_t length() const;
  void close();

 private:
  friend class TreeFiles;
  intptr_t handle_ = -1;
};

// Opens the files of a folder walked earlier, from the walk's relative paths, through each
// folder's own handle where the system has them: nothing below the root is followed if it
// is a link, and neither depth nor path length limits it. Meant for one thread.
class TreeFiles {
 public:
  // `root` as walkTree(root, ..., followRoot = true) walked it: a root that is a link to a
  // folder is followed once.
  explicit TreeFiles(std::string root);
  ~TreeFiles();  // closes every handle it holds
  TreeFiles(const TreeFiles&) = delete;
  TreeFiles& operator=(const TreeFiles&) = delete;
  // Opens the regular file at `relative` (WalkEntry::relative: components below the root
  // joined with '/'; empty for the root itself) for reading, as InputFile::open(const
  // WalkEntry&) does: never through a link, only regular files (a FIFO or device is refused
  // without blocking), and no "." or ".." component. Paths asked for in the walk's order
  // (depth first, each folder's entries in order) open each folder once; any order works,
  // only slower. False with the system's error for lastErrorMessage() when it cannot be opened.
  bool open(std::string_view relative, InputFile& file);

 private:
  struct Folder {
    std::string name;       // its component below the one before it
    intptr_t handle = -1;   // -1 while closed to bound the handles held
  };
  std::string root_;
  std::vector<Folder> folders_;  // the root's and those down to the last file's (POSIX)
};

// A new file for writing, created exclusively (fails if the name exists) with
// the given permission bits where the system has them.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();
  // On failure error reads "open <path>: <message>".
  bool create(const std::string& path, int mode, std::string& error);
  // On failure error reads "write <path>: <message>".
  bool write(const void* data, std::size_t size, std::string& error);
  // Sets the permission bits where the system has them (elsewhere does nothing).
  bool setPermissions(uint32_t permissions, std::string& error);
  // Closes, after flushing to the device when `durable`; "close <path>: <message>" on failure.
  bool close(std::string& error, bool durable = false);

 private:
  intptr_t handle_ = -1;
  std::string path_;
};

// Writes the whole text to a new file in a private folder (exclusive create, 0644).
bool writeNewFile(const std::string& path, std::string_view text, std::string& error);

// The permission bits that new files lose (the process's umask; 0 where there is none).
uint32_t creationMask();

// The system's message for the error of the last failed call on this thread.
std::string lastErrorMessage();

}  // namespace plat
