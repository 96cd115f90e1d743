/*
 * Gives the tests a disposable place to work in and the means to look at the results. Temporary
 * folders, environment variables and the time zone are tied to objects that undo their change when
 * destroyed, so such objects must outlive the code that relies on them. Files, links and folder
 * listings go through helpers that hide the differences between Windows, Wine and POSIX systems.
 * Archives are read back into plain entries, with disagreements inside them reported as test
 * failures. A test that needs permission bits to matter can be run again in a child process
 * without root rights.
 */
#include "test_support.h"

#include "zip_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#ifdef _WIN32
namespace {
// The first call only measures and the second converts. The length is passed explicitly, so no
// terminator is counted and empty text gives an empty string.
std::wstring widen(const std::string& text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}
}  // namespace

TempDir::TempDir() {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = fs::temp_directory_path() / ("vostrelan-test-" + std::to_string(rd()));
    // create_directory returns false for a folder that already exists, so only one made here is
    // taken over. That matters because the destructor deletes the whole tree.
    if (fs::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

namespace {

// Starts a program of the Linux host, which Wine does, then waits until `done` holds:
// Wine gives no handle to wait on for such a program.
bool runOnHost(const std::vector<std::wstring>& args, const std::function<bool()>& done) {
  std::wstring line;
  // Each argument is put in quotes, so spaces are fine, but a quote inside an argument is not
  // escaped and must not occur.
  for (const auto& arg : args) line += (line.empty() ? L"\"" : L" \"") + arg + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // Wine shows the host's root as drive Z:, so "/bin/rm" is started as "Z:/bin/rm". CreateProcessW
  // may write to the command line, hence the mutable buffer.
  if (!CreateProcessW((L"Z:" + args[0]).c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &si, &pi)) {
    return false;
  }
  if (pi.hProcess) CloseHandle(pi.hProcess);
  if (pi.hThread) CloseHandle(pi.hThread);
  // Polls every 10 ms for about 30 seconds, then asks once more after the last sleep.
  for (int waited = 0; waited < 30000; waited += 10) {
    if (done()) return true;
    Sleep(10);
  }
  return done();
}

// The host's name for a Windows path, from Wine's kernel32.
std::wstring hostPath(const fs::path& path) {
  using ToUnix = char*(CDECL*)(LPCWSTR);
  // Only Wine exports this function. On real Windows the lookup gives null, which ends in the
  // exception below.
  auto toUnix = reinterpret_cast<ToUnix>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  char* name = toUnix ? toUnix(fs::absolute(path).c_str()) : nullptr;
  if (!name) throw std::runtime_error("no host name for " + path.string());
  std::wstring wide = widen(name);
  // The name was allocated on the process heap and belongs to the caller. It is freed only after
  // widen() has made its copy.
  HeapFree(GetProcessHeap(), 0, name);
  return wide;
}

// Removes a tree bottom-up without ever entering a link: the standard remove_all
// would follow a junction and empty its target.
void removeTree(const fs::path& root) {
  if (underWine()) {  // Wine deletes a link's target instead of the link: let the host do it
    runOnHost({L"/bin/rm", L"-rf", hostPath(root)},
              [&] { return GetFileAttributesW(root.c_str()) == INVALID_FILE_ATTRIBUTES; });
    return;
  }
  const std::wstring top = L"\\\\?\\" + fs::absolute(root).make_preferred().wstring();
  DWORD attributes = GetFileAttributesW(top.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  // A folder enters `order` before anything found inside it, so walking the list backwards deletes
  // the contents first and `top` last. `pending` holds just the folders still to be searched.
  std::vector<std::pair<std::wstring, DWORD>> order{{top, attributes}};
  std::vector<std::wstring> pending;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    pending.push_back(top);
  }
  while (!pending.empty()) {
    std::wstring folder = std::move(pending.back());
    pending.pop_back();
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) continue;
    do {
      std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring path = folder + L"\\" + name;
      // A link is recorded for deletion but not queued for searching, which keeps the walk out of
      // its target.
      order.push_back({path, data.dwFileAttributes});
      if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
          !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        pending.push_back(path);
      }
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    SetFileAttributesW(it->first.c_str(), FILE_ATTRIBUTE_NORMAL);  // read-only files too
    // A junction or folder link also has the directory attribute. RemoveDirectoryW then removes
    // the link itself, leaving the target as it is.
    if (it->second & FILE_ATTRIBUTE_DIRECTORY) RemoveDirectoryW(it->first.c_str());
    else DeleteFileW(it->first.c_str());
  }
}

// A junction: a folder holding a mount-point reparse point that names the target.
bool makeJunction(const fs::path& target, const fs::path& link) {
  const std::wstring substitute = L"\\??\\" + fs::absolute(target).make_preferred().wstring();
  const std::wstring print = fs::absolute(target).make_preferred().wstring();
  if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
  // Matches the start of a mount-point reparse buffer, 16 bytes without padding. The offsets in it
  // count from the end of this header, the lengths are in bytes, and neither length includes a
  // terminator.
  struct Header {
    DWORD tag;
    WORD dataLength, reserved, substituteOffset, substituteLength, printOffset, printLength;
  };
  const WORD subBytes = static_cast<WORD>(substitute.size() * 2), printBytes = static_cast<WORD>(print.size() * 2);
  std::vector<char> buf(sizeof(Header) + subBytes + printBytes + 4, '\0');
  // The data length leaves out the first 8 bytes and includes two terminators of 2 bytes. For C:\t
  // the names take 16 and 8 bytes: the length is 8 + 16 + 8 + 4 = 36, the print name starts at 18,
  // and the buffer has 44 bytes.
  Header header{IO_REPARSE_TAG_MOUNT_POINT, static_cast<WORD>(8 + subBytes + printBytes + 4), 0, 0,
                subBytes, static_cast<WORD>(subBytes + 2), printBytes};
  std::memcpy(buf.data(), &header, sizeof header);
  std::memcpy(buf.data() + sizeof header, substitute.c_str(), subBytes);
  std::memcpy(buf.data() + sizeof header + subBytes + 2, print.c_str(), printBytes);
  // Backup semantics are needed to open a folder at all, and the reparse flag opens the folder
  // itself and not what it may point to.
  HANDLE h = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  DWORD returned = 0;
  bool ok = h != INVALID_HANDLE_VALUE &&
            DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buf.data(), static_cast<DWORD>(buf.size()),
                            nullptr, 0, &returned, nullptr);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  // Without this a failure would leave an ordinary empty folder that could pass for the link.
  if (!ok) RemoveDirectoryW(link.c_str());
  return ok;
}

bool isReparsePoint(const fs::path& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}
}  // namespace

TempDir::~TempDir() { removeTree(path_); }

bool underWine() {
  // Wine's ntdll has this extra export. The answer cannot change while the process runs, so it is
  // looked up once.
  static const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
  return wine;
}

void makeDirectoryLink(const fs::path& target, const fs::path& link) {
  if (!underWine()) {
    // Symbolic links may need a privilege or developer mode, so a junction is the fallback, which
    // needs neither. The result is checked as well as the return value before the link is
    // accepted.
    if (CreateSymbolicLinkW(link.c_str(), target.c_str(),
                            SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
        isReparsePoint(link)) {
      return;
    }
    if (makeJunction(target, link)) return;
  } else if (runOnHost({L"/bin/ln", L"-s", L"--", hostPath(target), hostPath(link)},
                       [&] { return isReparsePoint(link); })) {
    return;
  }
  throw std::runtime_error("cannot make a link to a folder: " + link.string());
}

std::string nativePath(std::string path) {
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}
#else
TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "vostrelan-test-XXXXXX").string();
  // mkdtemp replaces the X's in place with a unique ending, so it needs a writable buffer, and the
  // final name is read from that buffer.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Tests may leave folders without permissions; give them back before removing.
  runCommand("chmod -R u+rwx '" + path_.string() + "' 2>/dev/null");
  // The error code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ec);
}

bool underWine() { return false; }

void makeDirectoryLink(const fs::path& target, const fs::path& link) {
  fs::create_directory_symlink(target, link);
}

std::string nativePath(std::string path) { return path; }
#endif

std::string TempDir::str(const std::string& sub) const {
  return nativePath(sub.empty() ? path_.string() : (path_ / pathOf(sub)).string());
}

// Going through char8_t makes the path read the bytes as UTF-8. From a plain string Windows would
// use the active code page and spoil names beyond ASCII.
fs::path pathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

#ifdef _WIN32
// The process environment holds UTF-16: set it through the wide API (an empty value unsets).
// TMPDIR names the temporary folder on POSIX; Windows reads TMP first.
EnvVar::EnvVar(const char* name, std::optional<std::string> value)
    : name_(std::string_view(name) == "TMPDIR" ? "TMP" : name) {
  std::wstring wname = widen(name_);
  // Asked without a buffer, the call returns the size including the terminator, or 0 if the
  // variable is unset, in which case `old_` stays empty. The second call returns the length
  // without it, and resize drops the extra character.
  if (DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0)) {
    std::wstring old(n, L'\0');
    old.resize(GetEnvironmentVariableW(wname.c_str(), old.data(), n));
    int len = WideCharToMultiByte(CP_UTF8, 0, old.data(), static_cast<int>(old.size()), nullptr, 0,
                                  nullptr, nullptr);
    old_.emplace(static_cast<size_t>(len), '\0');
    WideCharToMultiByte(CP_UTF8, 0, old.data(), static_cast<int>(old.size()), old_->data(), len,
                        nullptr, nullptr);
  }
  _wputenv_s(wname.c_str(), value ? widen(*value).c_str() : L"");
}

EnvVar::~EnvVar() { _wputenv_s(widen(name_).c_str(), old_ ? widen(*old_).c_str() : L""); }
#else
EnvVar::EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
  // The old value is copied before the change, because the pointer from getenv may no longer be
  // valid after setenv.
  if (const char* old = std::getenv(name)) old_ = old;
  if (value) setenv(name, value->c_str(), 1);
  else unsetenv(name);
}

EnvVar::~EnvVar() {
  if (old_) setenv(name_.c_str(), old_->c_str(), 1);
  else unsetenv(name_.c_str());
}

LocalZone::LocalZone(const char* zone) {
  tz_.emplace("TZ", zone);
  // The C library keeps the zone it last read, so changing TZ must be followed by tzset().
  tzset();
}

LocalZone::~LocalZone() {
  // Resets by hand because members are destroyed only after this body. tzset() would otherwise
  // read the test's zone again and leave it in force.
  tz_.reset();
  tzset();
}
#endif

// Makes the missing parent folders too, so tests can name deep paths directly. Binary mode keeps
// line ends as given, which byte comparisons and checksums depend on.
void writeFile(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// A file that cannot be opened reads as "", just like an empty one. Where the difference matters a
// test has to check existence separately.
std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

fs::path fixturePath(const std::string& relative) { return fs::path(VOSTRELAN_FIXTURES) / relative; }

// Returns the exit code, with stdout and stderr merged in `output` if one is given. -1 means that
// the command could not be started or, on POSIX, that it did not exit normally.
int runCommand(const std::string& command, std::string* output) {
#ifdef _WIN32
  FILE* pipe = _popen((command + " 2>&1").c_str(), "rb");
#else
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
#endif
  if (!pipe) return -1;
  std::array<char, 4096> buf;
  std::string text;
  while (size_t n = fread(buf.data(), 1, buf.size(), pipe)) text.append(buf.data(), n);
#ifdef _WIN32
  int status = _pclose(pipe);
  if (output) *output = text;
  return status;
#else
  int status = pclose(pipe);
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
}

// An error, a missing root among them, ends the listing quietly with what was found so far. The
// names are sorted because folder iteration has no fixed order, and use "/" on every system.
std::vector<std::string> listTree(const fs::path& root) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    names.push_back(fs::relative(it->path(), root).generic_string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<ZipEntry> readZip(const fs::path& archive, bool withContent) {
  std::vector<ZipEntry> entries;
  Archive read;
  try {
    read = readArchive(readFile(archive), 0, withContent);
  } catch (const std::exception& e) {
    // Records the failure and returns no entries, so an unreadable archive fails the test without
    // an exception passing through it.
    ADD_FAILURE() << archive.string() << ": " << e.what();
    return entries;
  }
  for (auto& e : read.entries) {
    const CentralHeader& c = e.central;
    // The inflated checksum and size are compared with the central header for deflated entries
    // (method 8) only.
    if (e.local.method == 8 && e.inflatedCrc != c.crc) ADD_FAILURE() << "CRC mismatch for " << c.name;
    if (e.local.method == 8 && e.inflatedSize != c.size) ADD_FAILURE() << "size mismatch for " << c.name;
    ZipEntry z;
    z.name = c.name;
    z.versionMadeBy = static_cast<uint16_t>(c.madeBy);
    z.versionNeeded = static_cast<uint16_t>(c.version);
    z.localVersionNeeded = static_cast<uint16_t>(e.local.version);
    z.flags = static_cast<uint16_t>(c.flags);
    z.localFlags = static_cast<uint16_t>(e.local.flags);
    z.method = static_cast<uint16_t>(c.method);
    z.time = static_cast<uint16_t>(c.time);
    z.date = static_cast<uint16_t>(c.date);
    z.crc = static_cast<uint32_t>(c.crc);
    z.compressedSize = c.compressedSize;
    z.size = c.size;
    z.offset = c.offset;
    z.externalAttributes = static_cast<uint32_t>(c.externalAttributes);
    z.extra = c.extra;
    z.modified = c.modified;
    if (e.local.modified != c.modified) ADD_FAILURE() << "the headers disagree on the time of " << c.name;
    z.content = std::move(e.content);
    entries.push_back(std::move(z));
  }
  return entries;
}

std::vector<std::string> entryNames(const std::vector<ZipEntry>& entries) {
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  return names;
}

// True means that the test is already dealt with and the caller must return at once; false means
// that it should run its own body. Root ignores permission bits, so under root the same test is
// started again as another user.
bool ranUnprivileged() {
#ifdef _WIN32
  // The checks behind this need a user whom POSIX permission bits keep out.
  [] { GTEST_SKIP() << "needs POSIX permissions"; }();
  // The skip macro returns from a void function, so it sits in a lambda and leaves only that. The
  // result true is what makes the test itself stop.
  return true;
#else
  if (geteuid() != 0) return false;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string filter = std::string(info->test_suite_name()) + "." + info->name();
  std::string self = fs::read_symlink("/proc/self/exe").string();
  std::string output;
  // The child is not root, so this function returns false there and the body runs without starting
  // yet another child. TMPDIR is removed because the new user may be unable to write to the folder
  // it names.
  int rc = runCommand("setpriv --reuid=65534 --regid=65534 --clear-groups env -u TMPDIR '" + self +
                          "' --gtest_filter=" + filter,
                      &output);
  EXPECT_EQ(rc, 0) << output;
  // The exit code alone is not enough: a filter that matches nothing, or a skipped test, can also
  // end with 0.
  EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
  return true;
#endif
}

Machine::Machine() { fs::create_directories(dir.path() / "tmp"); }

void Machine::chromeBookmarks() {
  // writeFile creates the whole profile path. The JSON holds one bookmark in the bar and an empty
  // second root.
  writeFile(dir.path() / "local/Google/Chrome/User Data/Default/Bookmarks",
            R"({"roots":{"bookmark_bar":{"children":[{"type":"url","name":"书","url":"http://a/"}]},)"
            R"("other":{"children":[]}}})");
}
