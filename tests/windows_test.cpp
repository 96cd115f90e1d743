// Behaviour that only Windows has: UTF-16 names at the system calls, the error codes
// that mean "does not exist", drive letters, reparse points, access lists.
// Run under Wine in CI; Wine's known gaps are skipped by name where they show.
#ifdef _WIN32

#include <gtest/gtest.h>
#include <windows.h>
#include <aclapi.h>
#include <zlib.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <fstream>
#include <random>

#include "core/app.h"
#include "core/file_names.h"
#include "core/sizes.h"
#include "core/drives.h"
#include "platform/platform.h"
#include "test_support.h"

namespace {

// The first call only asks for the length in UTF-16 units, the second fills the buffer. The size
// is passed without a closing zero, so none is counted. For an empty text the call gives 0 and the
// result is empty.
std::wstring wide(const std::string& text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// The system's text for a code, as the platform layer reports it.
std::string systemMessage(DWORD code) {
  wchar_t* buf = nullptr;
  // No inserts are given, so placeholders such as %1 in a text have to be left as they are. The
  // system allocates the buffer, which is why the address of buf is passed and LocalFree is
  // needed.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<LPWSTR>(&buf), 0, nullptr);
  // Copied before the buffer is freed. The system ends its texts with a line break, which is cut
  // below.
  std::string text = fs::path(std::wstring(buf, n)).string();
  LocalFree(buf);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text;
}

// True only if the path exists and is of the kind asked for: a file where a folder is expected
// gives false. It asks Windows directly and so checks the platform layer from outside.
bool existsWide(const std::wstring& path, bool folder) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && bool(attributes & FILE_ATTRIBUTE_DIRECTORY) == folder;
}

// A drive letter that Windows does not have, searched from Y down.
char freeLetter() {
  // Bit 0 stands for A, so Y is bit 24. A set bit means the letter is in use.
  DWORD mask = GetLogicalDrives();
  for (char c = 'Y'; c >= 'D'; --c) {
    if (!(mask & (1u << (c - 'A')))) return c;
  }
  // 0 means that no letter from D to Y is free.
  return 0;
}

// Collects the entries in the order of the visits, so tests can compare the order as well as the
// content.
std::vector<plat::WalkEntry> walk(const std::string& root) {
  std::vector<plat::WalkEntry> out;
  plat::walkTree(root, [&](const plat::WalkEntry& e) { out.push_back(e); });
  return out;
}

}  // namespace

// Files are made through the platform layer with UTF-8 names and then looked up with wide
// literals. Two wrong conversions, there and back, could cancel each other within the layer, but
// not against a name that never went through it.
TEST(WindowsNames, ChineseNamesReachTheSystemAsUtf16) {
  TempDir dir;
  const std::string root = plat::joinPath({dir.str(), "资料 备份"});
  std::string error;
  ASSERT_TRUE(plat::makeFolders(plat::joinPath({root, "子目录", "更深"}), error)) << error;
  ASSERT_TRUE(plat::writeNewFile(plat::joinPath({root, "报告.txt"}), "中文内容", error)) << error;

  // The wide API finds the very names: the text was converted at the call, not passed as bytes.
  const std::wstring wroot = dir.path().wstring() + L"\\资料 备份";
  EXPECT_TRUE(existsWide(wroot + L"\\子目录\\更深", true));
  EXPECT_TRUE(existsWide(wroot + L"\\报告.txt", false));

  auto st = plat::statPath(plat::joinPath({root, "报告.txt"}));
  EXPECT_TRUE(st.ok && st.isRegular) << st.error;
  // Four Chinese characters of three bytes each in UTF-8.
  EXPECT_EQ(st.size, 12);
  std::string text;
  EXPECT_TRUE(plat::readWholeFile(plat::joinPath({root, "报告.txt"}), text, error)) << error;
  EXPECT_EQ(text, "中文内容");
  // The size of a folder is the sum of its files: the empty folders beside the 12 bytes add
  // nothing.
  EXPECT_EQ(dirSize(root), 12);
  EXPECT_EQ(plat::parentFolder(plat::joinPath({root, "报告.txt"})), root);
}

TEST(WindowsNames, WalkVisitsNamesInUtf8ByteOrder) {
  TempDir dir;
  const std::string root = dir.str("order");
  std::string error;
  ASSERT_TRUE(plat::makeFolders(plat::joinPath({root, "中", "子"}), error)) << error;
  // UTF-16 order would put 😀 (a surrogate pair) before ～ (U+FF5E); the file system's own
  // order is not byte order either ("a" before "B" on NTFS).
  for (const char* name : {"😀", "～", "a", "_", "B"}) {
    ASSERT_TRUE(plat::writeNewFile(plat::joinPath({root, name}), name, error)) << error;
  }
  std::vector<std::string> names;
  for (const auto& e : walk(root)) {
    EXPECT_FALSE(e.error) << e.path;
    names.push_back(e.relative);
  }
  // The first bytes decide: B is 42, _ is 5F, a is 61, 中 begins with E4, ～ with EF and 😀 with F0
  // (hex). The root comes first with an empty relative name, a folder comes right before its
  // content, and relative names use a forward slash on Windows too.
  EXPECT_EQ(names, (std::vector<std::string>{"", "B", "_", "a", "中", "中/子", "～", "😀"}));

  std::vector<plat::ListEntry> listed;
  ASSERT_TRUE(plat::listFolder(root, listed));
  std::vector<std::string> listedNames;
  for (const auto& e : listed) listedNames.push_back(e.name);
  // Listing one folder keeps the same order but gives neither the root nor anything below 中.
  EXPECT_EQ(listedNames, (std::vector<std::string>{"B", "_", "a", "中", "～", "😀"}));
}

TEST(WindowsNames, EnvironmentAndTemporaryFolderComeThroughTheWideApi) {
  TempDir dir;
  // Set through the wide API, since the narrow one would pass the name and the value through the
  // code page and could lose characters.
  ASSERT_TRUE(SetEnvironmentVariableW(L"VOSTRELAN_测试", L"值 ✓ 😀"));
  EXPECT_EQ(plat::getEnv("VOSTRELAN_测试"), "值 ✓ 😀");
  // A null value deletes the variable, and a missing variable reads as an empty text.
  SetEnvironmentVariableW(L"VOSTRELAN_测试", nullptr);
  EXPECT_EQ(plat::getEnv("VOSTRELAN_测试"), "");

  const std::string temp = dir.str("临时 文件夹");
  fs::create_directories(pathOf(temp));
  // The folder is named with a final backslash on purpose: tempFolder has to drop it, or the
  // private folder's path below would have two.
  EnvVar tmp("TMP", temp + "\\");
  EXPECT_EQ(plat::tempFolder(), temp);
  std::string folder, error;
  ASSERT_TRUE(plat::makePrivateTempFolder(folder, error)) << error;
  EXPECT_TRUE(folder.starts_with(temp + "\\vostrelan-")) << folder;
  // Looked up through the wide API, to prove that the folder was made under its Chinese name and
  // not under a garbled one.
  EXPECT_TRUE(existsWide(wide(folder), true));
}

// joinPath skips empty parts, turns slashes into backslashes and resolves . and .. in the text,
// but never above a root. From \\server\share\home the first .. takes off home and the second
// changes nothing, so x lands in \\server\share. A relative path keeps a leading .., and one that
// cancels out becomes a dot.
TEST(WindowsPaths, JoinAndParentFollowTheWindowsRules) {
  const std::pair<std::vector<std::string>, const char*> joins[] = {
      {{"C:\\Users\\me", "Desktop"}, "C:\\Users\\me\\Desktop"},
      {{"C:\\Users\\me\\", "Desktop"}, "C:\\Users\\me\\Desktop"},
      {{"C:/Users//me/./x/..", "Desktop"}, "C:\\Users\\me\\Desktop"},
      {{"\\\\server\\share\\home", "..", "..", "x"}, "\\\\server\\share\\x"},
      {{"//server/share/u", "Desktop"}, "\\\\server\\share\\u\\Desktop"},
      {{"", "Desktop", ""}, "Desktop"},
      {{"C:\\", ""}, "C:\\"},
      {{"C:\\..", "x"}, "C:\\x"},
      {{"a", ".."}, "."},
      {{"..", "a"}, "..\\a"},
      {{"用户", "桌面"}, "用户\\桌面"},
  };
  for (const auto& [parts, joined] : joins) {
    std::string result;
    // joinPath takes a braced list, whose length is fixed when the test is compiled, so each
    // number of parts needs its own call. The rows have two to four parts; a longer one needs a
    // new case, as the default passes on just four.
    switch (parts.size()) {
      case 2: result = plat::joinPath({parts[0], parts[1]}); break;
      case 3: result = plat::joinPath({parts[0], parts[1], parts[2]}); break;
      default: result = plat::joinPath({parts[0], parts[1], parts[2], parts[3]}); break;
    }
    EXPECT_EQ(result, joined) << parts[0];
  }
  const std::pair<const char*, const char*> parents[] = {
      {"C:\\x", "C:\\"}, {"C:\\x\\y", "C:\\x"}, {"C:/x/y", "C:/x"}, {"x", ""},
      {"\\\\server\\share\\f", "\\\\server\\share\\"}, {"\\x", "\\"},
  };
  // The parent is cut from the text as it stands, without the cleaning that joinPath does: C:/x/y
  // keeps its slashes. A root keeps its final separator, since C: alone would mean the current
  // folder on that drive, and a bare name has no parent.
  for (auto [path, parent] : parents) EXPECT_EQ(plat::parentFolder(path), parent) << path;
}

// Whether a failure means "does not exist" decides what AddCustomPath does: such a path is
// refused, while one that failed for another reason is kept. The rows therefore check the system's
// code and the effect in the app together.
TEST(WindowsErrors, OnlyCodes2And3MeanNotFoundHere) {
  TempDir dir;
  writeFile(dir.path() / "a.txt", "x");
  const char letter = freeLetter();
  ASSERT_NE(letter, 0);
  // Which of 2 and 3 a missing drive gives differs between Windows and Wine.
  const std::vector<DWORD> missingDrive = {ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND};
  struct Case {
    const char* what;
    std::string path;
    // The codes that are accepted, since one situation can give different ones.
    std::vector<DWORD> codes;
    bool notFound;
  };
  const Case cases[] = {
      {"a missing file", dir.str("missing.txt"), {ERROR_FILE_NOT_FOUND}, true},
      {"a missing folder on the way", dir.str("no\\such.txt"), {ERROR_PATH_NOT_FOUND}, true},
      {"a file taken for a folder", dir.str("a.txt\\below"), {ERROR_PATH_NOT_FOUND}, true},
      {"a drive that is not there", std::string(1, letter) + ":\\Vostrelan", missingDrive, true},
      {"a malformed name", dir.str("a<b"), {ERROR_INVALID_NAME}, false},
      {"a wildcard", dir.str("a*.txt"), {ERROR_INVALID_NAME}, false},
  };
  // Compares with the system's own text for each code instead of a written one, so the test holds
  // in whatever language Windows speaks.
  auto messageOf = [](const std::string& error, const std::vector<DWORD>& codes) {
    for (DWORD code : codes) {
      if (error == systemMessage(code)) return true;
    }
    return false;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto st = plat::statPath(c.path);
    EXPECT_FALSE(st.ok);
    EXPECT_EQ(st.notFound, c.notFound);
    EXPECT_TRUE(messageOf(st.error, c.codes)) << st.error;
    // A new App for each row, so a path kept by an earlier row does not count in the next.
    App app;
    if (c.notFound) {
      EXPECT_EQ(app.AddCustomPath(c.path), "路径不存在: " + c.path);
      EXPECT_TRUE(app.GetCustomPaths().empty());
    } else {
      // Any other failure keeps the path, without a size.
      EXPECT_EQ(app.AddCustomPath(c.path), "");
      ASSERT_EQ(app.GetCustomPaths().size(), 1u);
      EXPECT_EQ(app.GetCustomPaths()[0].Size, "");
    }
  }
  // The empty path counts as not found too, so it can never be added as a path of its own.
  auto st = plat::statPath("");
  EXPECT_TRUE(st.notFound);

  // The failure texts carry the operation, the path and the system's message.
  std::string error;
  // The free letter again, now as a target: making a folder on a drive that is not there has to
  // fail.
  const std::string dest = std::string(1, letter) + ":\\Vostrelan";
  EXPECT_FALSE(plat::makeFolders(dest, error));
  const std::string prefix = "mkdir " + dest + ": ";
  ASSERT_TRUE(error.starts_with(prefix)) << error;
  EXPECT_TRUE(messageOf(error.substr(prefix.size()), {ERROR_PATH_NOT_FOUND, ERROR_INVALID_DRIVE})) << error;
  App app;
  // The error from makeFolders above is used as the expected text, so StartBackup must pass it on
  // unchanged behind its own words.
  EXPECT_EQ(app.StartBackup(dest).Error, "无法创建目录: " + error);
}

// On a network path a missing host has a code of its own, which has to count as not found like
// codes 2 and 3. The ending .invalid is reserved and never resolves, so no real host can answer.
TEST(WindowsErrors, MissingNetworkPathIsNotFound) {
  if (underWine()) GTEST_SKIP() << "Wine answers a missing network path with error 66, not 53";
  const std::string path = "\\\\vostrelan-no-such-host.invalid\\share\\x";
  auto st = plat::statPath(path);
  EXPECT_TRUE(st.notFound);
  EXPECT_EQ(st.error, systemMessage(ERROR_BAD_NETPATH));
  App app;
  EXPECT_EQ(app.AddCustomPath(path), "路径不存在: " + path);
}

TEST(WindowsDrives, ListsTheDrivesWindowsHasWithKindsAndSizes) {
  const auto drives = App().GetDrives();
  const DWORD mask = GetLogicalDrives();
  std::string letters;
  for (const auto& d : drives) letters += d.Letter;
  std::string expected;
  // Starts at C, so A and B are left out even when Windows reports them. The comparison as one
  // string checks at once that no letter is missing, doubled or out of order.
  for (char c = 'C'; c <= 'Z'; ++c) {
    if (mask & (1u << (c - 'A'))) expected += c;
  }
  EXPECT_EQ(letters, expected);

  for (const auto& d : drives) {
    SCOPED_TRACE(d.Letter);
    const std::wstring root = wide(d.Letter + ":\\");
    const UINT code = GetDriveTypeW(root.c_str());
    // The expected kind comes from the same system call, so the test holds on a machine with any
    // mix of drives.
    EXPECT_EQ(getDriveTypeSys(d.Letter), driveKindText(code));
    ULARGE_INTEGER freeToCaller{}, total{}, totalFree{};
    // The call fails for a drive without a medium, such as an empty card reader; the sizes are
    // then not compared.
    if (GetDiskFreeSpaceExW(root.c_str(), &freeToCaller, &total, &totalFree)) {
      EXPECT_EQ(getDriveSizeSys(d.Letter), static_cast<int64_t>(total.QuadPart));
      EXPECT_EQ(d.Size, formatSize(static_cast<int64_t>(total.QuadPart)));
      EXPECT_GT(getDriveFreeSys(d.Letter), 0);
      EXPECT_LE(getDriveFreeSys(d.Letter), getDriveSizeSys(d.Letter));
    }
  }

  // Windows' own system disk is always there and always fixed.
  ASSERT_FALSE(drives.empty());
  // Comes after the check for an empty list, as there would be no first record to read otherwise.
  EXPECT_EQ(drives[0].Letter, "C");
  EXPECT_EQ(drives[0].Label, "C: (系统盘)");
  EXPECT_EQ(drives[0].Type, "fixed");
  EXPECT_NE(drives[0].Size, "未知");
  EXPECT_NE(drives[0].Free, "未知");

  if (underWine()) {
    // Wine maps C: to its prefix and Z: to the host's root, both fixed disks.
    const auto z = std::find_if(drives.begin(), drives.end(), [](const DriveInfo& d) { return d.Letter == "Z"; });
    // Has to stop the test here: the lines below read through z, which must not be the end.
    ASSERT_NE(z, drives.end());
    EXPECT_EQ(z->Label, "Z: (本地磁盘)");
    EXPECT_EQ(z->Type, "fixed");
    EXPECT_NE(z->Size, "未知");
    EXPECT_NE(z->Free, "未知");
  }

  // A letter that is not there: no root, so no record; its queries give 0.
  const std::string none(1, freeLetter());
  // NotFound is what keeps a letter out of the list. The single queries still have to answer for
  // it without failing.
  EXPECT_EQ(systemDriveLayer().rootStatus(none), RootStatus::NotFound);
  EXPECT_EQ(getDriveTypeSys(none), "fixed");  // code 1, no root folder
  EXPECT_EQ(getDriveSizeSys(none), 0);
  EXPECT_EQ(getDriveFreeSys(none), 0);
}

// A folder link shows up in the walk as an entry that is no folder and has no size, and its target
// is not visited. That keeps foreign files out of the sizes and lets a walk over a cycle end.
TEST(WindowsWalk, FolderLinksAreNeverEntered) {
  TempDir dir;
  writeFile(dir.path() / "outside/big.bin", std::string(5000, 'x'));
  writeFile(dir.path() / "tree/a.txt", "0123456789");
  fs::create_directories(dir.path() / "tree/sub");
  // The target holds 5000 bytes, so following this link would make dirSize give 5010 instead of
  // 10.
  makeDirectoryLink(dir.path() / "outside", dir.path() / pathOf("tree/链接"));
  // Points back to the tree above it. A walk that entered it would come past sub/cycle again and
  // again.
  makeDirectoryLink(dir.path() / "tree", dir.path() / "tree/sub/cycle");
  const std::string tree = dir.str("tree"), link = dir.str("tree/链接");

  struct Seen {
    std::string relative;
    bool isFolder;
    int64_t size;
    bool operator==(const Seen&) const = default;
  };
  std::vector<Seen> seen;
  for (const auto& e : walk(tree)) {
    EXPECT_FALSE(e.error) << e.path;
    seen.push_back({e.relative, e.isFolder, e.size});
  }
  const std::vector<Seen> expected = {
      {"", true, 0}, {"a.txt", false, 10}, {"sub", true, 0}, {"sub/cycle", false, 0}, {"链接", false, 0}};
  // Ends the test on a different count, as the loop reads both lists by the same index.
  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].relative, expected[i].relative);
    EXPECT_EQ(seen[i].isFolder, expected[i].isFolder) << seen[i].relative;
    EXPECT_EQ(seen[i].size, expected[i].size) << seen[i].relative;
  }
  EXPECT_EQ(dirSize(tree), 10);
  // A link given as the root itself is not entered either, so nothing is counted.
  EXPECT_EQ(dirSize(link), 0);
  const auto root = walk(link);
  ASSERT_EQ(root.size(), 1u) << "a walk from a link stays at the link";
  EXPECT_FALSE(root[0].isFolder);

  std::vector<plat::ListEntry> listed;
  ASSERT_TRUE(plat::listFolder(tree, listed));
  ASSERT_EQ(listed.size(), 3u);
  // Third and last, since the first byte of 链 is above that of any ASCII letter.
  EXPECT_EQ(listed[2].name, "链接");
  EXPECT_FALSE(listed[2].isFolder);

  // The status query follows the link; the size does not.
  auto st = plat::statPath(link);
  EXPECT_TRUE(st.ok && st.isFolder) << st.error;
  App app;
  // Accepted because the status query finds the target. The walk for the size stays at the link,
  // so the size is shown as unknown instead of that of the target.
  ASSERT_EQ(app.AddCustomPath(link), "");
  EXPECT_EQ(app.GetCustomPaths()[0].Size, "未知");
  EXPECT_EQ(app.GetCustomPaths()[0].Name, "链接");
}

// The ties are exact in binary: 1280 / 1024 is 1.25 and becomes 1.2, 1792 / 1024 is 1.75 and
// becomes 1.8. The unit is chosen before the rounding, so 1048575 bytes, one short of a megabyte,
// read 1024.0 KB. GB is the largest unit, which is why 2 to the 40th stays at 1024.0 GB.
TEST(WindowsSizes, FormatSizeRoundsTiesToEvenWhateverTheLocale) {
  const std::pair<int64_t, const char*> cases[] = {
      {1280, "1.2 KB"},  // 1.25: ties go to the even digit
      {1792, "1.8 KB"},  // 1.75
      {1331, "1.3 KB"},
      {1536, "1.5 KB"},
      {1048575, "1024.0 KB"},
      {1310720, "1.2 MB"},
      {1835008, "1.8 MB"},
      {int64_t{1342177280}, "1.2 GB"},
      {int64_t{1879048192}, "1.8 GB"},
      {int64_t{1} << 40, "1024.0 GB"},
  };
  auto check = [&](const char* locale) {
    for (auto [bytes, text] : cases) EXPECT_EQ(formatSize(bytes), text) << bytes << " in " << locale;
  };
  check("C");
  // The C runtime's printf would follow a locale's decimal comma; the size text never does.
  for (const char* name : {"German_Germany.1252", "de-DE", "French"}) {
    // setlocale gives null for a name that this C runtime does not know. The list holds several
    // spellings, and unknown ones are passed over.
    if (!std::setlocale(LC_ALL, name)) continue;
    check(name);
  }
  // The locale belongs to the whole process, so it is put back for the tests that follow.
  std::setlocale(LC_ALL, "C");
}

TEST(WindowsFiles, InputOpensOnlyFilesAndNeverBlocks) {
  TempDir dir;
  writeFile(dir.path() / "f.txt", "file");
  // The process id keeps two runs at the same time from using one pipe name.
  const std::string pipe = "\\\\.\\pipe\\vostrelan-test-" + std::to_string(GetCurrentProcessId());
  // This end is opened and never written to, so a read from the other end would wait without
  // limit.
  HANDLE server = CreateNamedPipeW(wide(pipe).c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1,
                                   4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  plat::InputFile in;
  // A pipe whose other end never writes would block a read forever; it is refused at open.
  EXPECT_FALSE(in.open(pipe));
  // A device opens like a file but is none, so it is refused by its kind and not by an error.
  EXPECT_FALSE(in.open("NUL"));
  EXPECT_FALSE(in.open(dir.str()));
  std::string text, error;
  EXPECT_FALSE(plat::readWholeFile(pipe, text, error));
  EXPECT_TRUE(error.starts_with("open " + pipe + ": ")) << error;
  CloseHandle(server);
  // The same object opens a real file after three refusals: a failed open leaves nothing behind in
  // it.
  ASSERT_TRUE(in.open(dir.str("f.txt")));
  char buf[16];
  EXPECT_EQ(in.read(buf, sizeof buf), 4);
  // 0 means the end of the file, as against an error.
  EXPECT_EQ(in.read(buf, sizeof buf), 0);
}

TEST(WindowsFiles, CreateIsExclusiveAndRenameReplaces) {
  TempDir dir;
  const std::string a = dir.str("甲.txt"), b = dir.str("乙.txt");
  std::string error;
  ASSERT_TRUE(plat::writeNewFile(a, "one", error)) << error;
  // The second create must fail and leave the content alone; the read below would show "two" or
  // nothing if the file had been opened for overwriting first.
  EXPECT_FALSE(plat::writeNewFile(a, "two", error));
  EXPECT_EQ(error, "open " + a + ": " + systemMessage(ERROR_FILE_EXISTS));
  EXPECT_EQ(readFile(pathOf(a)), "one");
  // The target is the source itself and exists already. Truncating it would destroy the only copy.
  EXPECT_FALSE(plat::copyFile(a, a, error));

  plat::OutputFile out;
  ASSERT_TRUE(out.create(b, 0666, error)) << error;
  ASSERT_TRUE(out.write("replacement", 11, error)) << error;
  ASSERT_TRUE(out.close(error, true)) << error;
  // A mode with write bits gives a normal file. The mode 0444 further down sets the read-only
  // attribute, the one part of it that is checked on Windows.
  EXPECT_FALSE(GetFileAttributesW(wide(b).c_str()) & FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(plat::renameReplace(b, a, error)) << error;
  EXPECT_EQ(readFile(pathOf(a)), "replacement");
  // The old name is gone after the rename, so the next call has no source and shows the failure
  // text.
  EXPECT_FALSE(existsWide(wide(b), false));
  EXPECT_FALSE(plat::renameReplace(b, a, error));
  // The text names the target although the source is what is missing.
  EXPECT_EQ(error, "rename " + a + ": " + systemMessage(ERROR_FILE_NOT_FOUND));

  // One file under two spellings; two files are not one.
  std::string other = a;
  for (char& c : other) {
    if (c == '\\') c = '/';
  }
  // The two texts differ in every separator, so equal text cannot be what decides; the files
  // themselves are compared.
  EXPECT_TRUE(plat::sameFile(a, other));
  writeFile(dir.path() / "c.txt", "c");
  EXPECT_FALSE(plat::sameFile(a, dir.str("c.txt")));

  const std::string readOnly = dir.str("ro.txt");
  // The object is used again after its close. The attribute does not hinder the file's own
  // creation, and close still succeeds.
  ASSERT_TRUE(out.create(readOnly, 0444, error)) << error;
  ASSERT_TRUE(out.close(error)) << error;
  EXPECT_TRUE(GetFileAttributesW(wide(readOnly).c_str()) & FILE_ATTRIBUTE_READONLY);
}

// Reads the folder's access list back from Windows: protected against inheritance, with exactly
// one entry that gives full access to the user who runs the test.
TEST(WindowsFiles, PrivateTempFolderGrantsTheUserAlone) {
  if (underWine()) {
    GTEST_SKIP() << "Wine keeps no access list of its own: it shows one made from the host's mode bits";
  }
  TempDir dir;
  EnvVar tmp("TMP", dir.str());
  std::string folder, error;
  ASSERT_TRUE(plat::makePrivateTempFolder(folder, error)) << error;

  HANDLE token;
  ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
  DWORD length = 0;
  // Meant to fail: without a buffer the call only tells how many bytes the user record needs.
  GetTokenInformation(token, TokenUser, nullptr, 0, &length);
  // The record holds a pointer to the SID inside this same buffer, so the buffer has to live until
  // EqualSid below. The token itself is no longer needed after the query.
  std::vector<BYTE> user(length);
  ASSERT_TRUE(GetTokenInformation(token, TokenUser, user.data(), length, &length));
  CloseHandle(token);

  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_EQ(GetNamedSecurityInfoW(wide(folder).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, &dacl, nullptr, &sd),
            ERROR_SUCCESS);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  GetSecurityDescriptorControl(sd, &control, &revision);
  EXPECT_TRUE(control & SE_DACL_PROTECTED) << "nothing is inherited from the temporary folder";
  // A null list is not an empty one: it would give everyone full access.
  ASSERT_NE(dacl, nullptr);
  ASSERT_EQ(dacl->AceCount, 1);
  void* ace = nullptr;
  ASSERT_TRUE(GetAce(dacl, 0, &ace));
  auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
  EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
  EXPECT_EQ(allowed->Mask, static_cast<DWORD>(FILE_ALL_ACCESS));
  // The SID lies inside the entry itself and begins at SidStart, so the address of that field is
  // the SID.
  EXPECT_TRUE(EqualSid(&allowed->SidStart, reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid));
  // dacl, and with it the entry, points into this block, so it is freed after the last check. The
  // list is not freed on its own.
  LocalFree(sd);
}

// The archive of a run over Chinese names, checked here and, when VOSTRELAN_ARCHIVE_CHECK
// names a folder, left there with a list of its entries for the Linux tools to read back.
TEST(WindowsBackup, ArchiveOfChineseNamesIsComplete) {
  TempDir dir;
  // The four variables lead the app to folders made here, so the run does not read the real user's
  // desktop, bookmarks or temporary folder.
  EnvVar profile("USERPROFILE", dir.str("用户"));
  EnvVar local("LOCALAPPDATA", dir.str("local"));
  EnvVar roaming("APPDATA", dir.str("roaming"));
  EnvVar tmp("TMP", dir.str("tmp"));
  fs::create_directories(dir.path() / "tmp");
  writeFile(dir.path() / "local/Google/Chrome/User Data/Default/Bookmarks",
            R"({"roots":{"bookmark_bar":{"children":[{"type":"url","name":"书签","url":"http://a/"}]},)"
            R"("other":{"children":[]}}})");
  writeFile(dir.path() / pathOf("用户/Desktop/笔记.txt"), "桌面上的笔记");
  writeFile(dir.path() / pathOf("用户/Desktop/sub/a.txt"), "a");
  writeFile(dir.path() / pathOf("资料/报告.txt"), "报告内容");
  // Random bytes hardly compress, so this entry tests a large body in the archive. The fixed seed
  // gives the same bytes in every run.
  std::string noise(200000, '\0');
  std::mt19937 random(7);
  for (char& c : noise) c = static_cast<char>(random());
  writeFile(dir.path() / pathOf("资料/数据/随机.bin"), noise);
  // A folder without files must still get an entry of its own, or it would be missing after a
  // restore.
  fs::create_directories(dir.path() / pathOf("资料/空的"));
  // Reached through the link alone. Its text must not turn up in the archive.
  writeFile(dir.path() / pathOf("外部/hidden.txt"), "never archived");
  makeDirectoryLink(dir.path() / pathOf("外部"), dir.path() / pathOf("资料/链接"));
  writeFile(dir.path() / pathOf("清单.txt"), "清单");

  App app;
  // The lists are read before the selection, since setSelected names an entry of the common list
  // by its path.
  app.GetBrowsers();
  app.GetCommonDirs();
  ASSERT_TRUE(app.setSelected("common", dir.str("用户\\Desktop"), true));
  ASSERT_EQ(app.AddCustomPath(dir.str("资料")), "");
  ASSERT_EQ(app.AddCustomPath(dir.str("清单.txt")), "");
  const char* shared = std::getenv("VOSTRELAN_ARCHIVE_CHECK");
  // A variable that is set but empty counts as not set, and the archive then goes into the test's
  // own folder.
  const std::string dest = shared && *shared ? shared : dir.str("输出");
  const RunStatus run = app.backupTo(dest);
  const BackupProgress& p = run.progress;
  ASSERT_EQ(p.Error, "");
  // The archive's name is not known beforehand. It is cut out of the closing message, which has
  // this form only after a run without an error, so the check above comes first.
  const std::string name = p.Current.substr(std::string("备份完成: ").size());
  // A link to a folder below a chosen folder is not followed: it is listed, not archived.
  ASSERT_EQ(run.leftOut.size(), 1u);
  EXPECT_EQ(run.leftOut[0].Path, dir.str("资料/链接"));
  EXPECT_EQ(run.leftOut[0].Reason, "链接，未跟随");
  const auto entries = readZip(pathOf(plat::joinPath({dest, name})));

  std::vector<std::pair<std::string, std::string>> expected = {
      {"Chrome 书签/Chrome_bookmarks.html", ""},
      {"桌面/sub/", ""},
      {"桌面/sub/a.txt", "a"},
      {"桌面/笔记.txt", "桌面上的笔记"},
      {"资料/报告.txt", "报告内容"},
      {"资料/数据/", ""},
      {"资料/数据/随机.bin", noise},
      {"资料/空的/", ""},
      {"清单.txt/清单.txt", "清单"},
  };
  // Stops on a different count and prints the names found, as the loop below reads both lists by
  // index.
  ASSERT_EQ(entries.size(), expected.size()) << testing::PrintToString(entryNames(entries));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(entries[i].name);
    // The order counts too: the bookmarks, then the desktop, then the added paths as they were
    // added, and within each the byte order of the walk. A chosen folder has no entry for itself,
    // and a single chosen file goes into a folder of its own name.
    EXPECT_EQ(entries[i].name, expected[i].first);
    // The first entry is the exported bookmark page, whose full text is not written out here; a
    // part of it is looked for after the loop. Its empty expectation must not be compared.
    if (i > 0) {
      EXPECT_EQ(entries[i].content, expected[i].second);
    }
    EXPECT_EQ(entries[i].flags & 0x800, 0x800) << "UTF-8 names";
    // Entries carry their times, in the DOS fields as local time.
    ASSERT_TRUE(entries[i].modified.has_value());
    // The exact time stored with the entry is converted to local DOS fields and must match the
    // older date and time fields beside it, so a reader that knows only those shows the same
    // moment.
    const plat::DosTime dos = plat::localDosTime(*entries[i].modified);
    EXPECT_EQ(entries[i].time, dos.time);
    EXPECT_EQ(entries[i].date, dos.date);
  }
  EXPECT_NE(entries[0].content.find(R"(<A HREF="http://a/">书签</A>)"), std::string::npos);
  // The bookmarks are exported to a file before they are archived, and the run has to clean that
  // up itself. The temporary folder was redirected, so whatever is left would be seen here.
  EXPECT_TRUE(listTree(dir.path() / "tmp").empty()) << "no export file is left behind";

  if (shared && *shared) {
    // name, size and CRC-32 of every entry, one per line, for the check on the Linux side
    std::ofstream list(pathOf(plat::joinPath({dest, name + ".entries"})), std::ios::binary);
    // The list is opened in binary mode, as text mode would write a carriage return before each
    // line feed and the tools on Linux would read it as part of the last field. The checksum is
    // that of the content after unpacking.
    for (const auto& e : entries) {
      list << e.name << '\t' << e.content.size() << '\t'
           << crc32(0, reinterpret_cast<const Bytef*>(e.content.data()), static_cast<uInt>(e.content.size()))
           << '\n';
    }
  }
}

#endif  // _WIN32
