// The backup run: what goes into the archive, in which order, and how failures end.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <map>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "core/app.h"
#include "page/manifest_json.h"
#include "page/records_json.h"
#include "platform/platform.h"
#include "test_support.h"

namespace {

// Two bits of the ZIP general purpose flags: 0x800 says the entry name is UTF-8, 0x8 says the
// sizes and CRC follow the data in a descriptor. An entry with both has flags 0x808.
constexpr uint16_t kUtf8 = 0x800, kDescriptor = 0x8;

// Takes the name from the folder listing, because the run picks it from the clock. A wrong count
// is a non-fatal failure, since a function that returns a value cannot use ASSERT; an empty folder
// gives "" and the caller goes on.
std::string archiveIn(const fs::path& dest) {
  std::vector<std::string> names = listTree(dest);
  EXPECT_EQ(names.size(), 1u) << "the destination holds only the archive";
  return names.empty() ? "" : names[0];
}

// The part of a ZipEntry that most tests compare. With the defaulted == a whole archive is checked
// by one EXPECT_EQ of vectors, so the order of the entries counts as much as their names and
// bytes.
struct Entry {
  std::string name;
  std::string content;
  bool operator==(const Entry&) const = default;
};
// gtest prints the values of a failed comparison through this operator. It gives the size instead
// of the bytes, so entries of equal name and length print alike even where their content differs.
std::ostream& operator<<(std::ostream& o, const Entry& e) {
  return o << e.name << " [" << e.content.size() << " bytes]";
}

std::vector<Entry> contents(const std::vector<ZipEntry>& entries) {
  std::vector<Entry> out;
  for (const auto& e : entries) out.push_back({e.name, e.content});
  return out;
}

// Asks two independent readers to test the archive. testzip() returns None when every CRC fits,
// which sys.exit turns into status 0; the name of a bad entry gives status 1. Python runs only
// after unzip has accepted the file.
bool toolsAccept(const fs::path& archive, std::string* output) {
#ifdef _WIN32
  return true;  // the Linux tools cannot run here: the CI script reads the Windows tests' archive with them
#endif
  return runCommand("unzip -tqq '" + archive.string() + "' 2>&1", output) == 0 &&
         runCommand("python3 -c 'import sys, zipfile; sys.exit(zipfile.ZipFile(sys.argv[1]).testzip())' '" +
                        archive.string() + "' 2>&1",
                    output) == 0;
}

// The shape of the record after a failure: the line and the counters are back at empty and zero,
// yet Finished is true, so a caller that waits for the end is released. Only the start of the
// error is compared, as the rest holds system text or the time.
void expectFailure(const BackupProgress& p, const std::string& errorStart) {
  EXPECT_TRUE(p.Error.starts_with(errorStart)) << p.Error;
  EXPECT_EQ(p.Current, "");
  EXPECT_EQ(p.Percent, 0);
  EXPECT_EQ(p.Total, 0);
  EXPECT_EQ(p.Done, 0);
  EXPECT_TRUE(p.Finished);
}

}  // namespace

TEST(Backup, ArchivesExportsCommonFoldersAndCustomItemsInOrder) {
  Machine m;
  m.chromeBookmarks();
  writeFile(m / "profile/Desktop/sub/a.txt", "desk");
  writeFile(m / "profile/Documents/doc.txt", "not selected");
  writeFile(m / "profile/Music/b.txt", "bee");
  writeFile(m / "profile/Music/a.txt", "ay");
  // An empty folder below a selected one must get an entry of its own, unlike the selected folder
  // data/empty, which has no name below itself to store.
  fs::create_directories(m / "profile/Music/z-empty");
  writeFile(m / "data/plan.txt", "plan");
  writeFile(m / "data/skipped.txt", "unselected");
  fs::create_directories(m / "data/empty");

  App app;
  app.GetBrowsers();
  app.GetCommonDirs();
  ASSERT_TRUE(app.setSelected("common", m.str("profile/Desktop"), true));
  ASSERT_TRUE(app.setSelected("common", m.str("profile/Music"), true));
  for (const char* item : {"data/plan.txt", "data/skipped.txt", "data/empty"}) {
    ASSERT_EQ(app.AddCustomPath(m.str(item)), "");
  }
  // Adding a custom path selects it, so this one has to be switched off to show that a listed but
  // unselected item stays out.
  ASSERT_TRUE(app.setSelected("custom", m.str("data/skipped.txt"), false));

  const fs::path dest = m / "out/nested";
  // Taken before the run. The minute may change before the archive gets its name, so the check
  // below also accepts a stamp taken afterwards.
  const std::string stamp = plat::localStamp();
  // Lower bound for the time of the bookmark export, which the run creates itself and which
  // therefore has no source file to compare with.
  const int64_t started = static_cast<int64_t>(std::time(nullptr));
  const BackupProgress p = app.StartBackup(dest.string());
  ASSERT_EQ(p.Error, "");
  const std::string name = archiveIn(dest);
  EXPECT_TRUE(name == "Vostrelan_" + stamp + ".zip" || name == "Vostrelan_" + plat::localStamp() + ".zip")
      << name;
  // Comparing the JSON text checks the serialized fields in one go, including that the counters
  // are back at 0 while the percent stays at 100.
  EXPECT_EQ(Json(p).dump(), Json(BackupProgress{"备份完成: " + name, 100, 0, 0, true, ""}).dump());

  const auto entries = readZip(dest / name);
  ASSERT_FALSE(entries.empty());
  // Exports come first, then the common folders, then the custom items. The first row borrows the
  // content it is compared with, so here it checks the name alone; the HTML is looked at
  // separately below. A custom file is put into a top folder with its own name.
  const std::vector<Entry> expected = {
      {"Chrome 书签/Chrome_bookmarks.html", entries[0].content},
      {"桌面/sub/", ""},
      {"桌面/sub/a.txt", "desk"},
      {"音乐/a.txt", "ay"},
      {"音乐/b.txt", "bee"},
      {"音乐/z-empty/", ""},
      {"plan.txt/plan.txt", "plan"},
  };
  // The unselected items are left out; the empty custom folder adds nothing, not even its top folder.
  EXPECT_EQ(contents(entries), expected);
  EXPECT_TRUE(entries[0].content.starts_with("<!DOCTYPE NETSCAPE-Bookmark-file-1>"));
  EXPECT_NE(entries[0].content.find(R"(<A HREF="http://a/">书</A>)"), std::string::npos);

  // Each entry carries its file's or folder's time; the export carries the run's.
  const std::map<std::string, std::string> sources = {
      {"桌面/sub/", "profile/Desktop/sub"}, {"桌面/sub/a.txt", "profile/Desktop/sub/a.txt"},
      {"音乐/a.txt", "profile/Music/a.txt"}, {"音乐/b.txt", "profile/Music/b.txt"},
      {"音乐/z-empty/", "profile/Music/z-empty"}, {"plan.txt/plan.txt", "data/plan.txt"}};
  for (const auto& e : entries) {
    SCOPED_TRACE(e.name);
    const bool folder = e.name.ends_with("/");
    ASSERT_TRUE(e.modified.has_value());
    // An entry with a source must have exactly that file's or folder's time. The export is the one
    // entry missing from the map, and its time must lie between the start of the run and now.
    if (auto source = sources.find(e.name); source != sources.end()) {
      EXPECT_EQ(*e.modified, plat::statPath(m.str(source->second)).modified);
    } else {
      EXPECT_GE(*e.modified, started);
      EXPECT_LE(*e.modified, static_cast<int64_t>(std::time(nullptr)));
    }
    // The DOS fields are worked out from the entry's own exact time, so the two records of the
    // time in one entry cannot disagree.
    const plat::DosTime dos = plat::localDosTime(*e.modified);
    EXPECT_EQ(e.time, dos.time);
    EXPECT_EQ(e.date, dos.date);
    // Folders are stored (0) and files deflated (8).
    EXPECT_EQ(e.method, folder ? 0 : 8);
    // Folders have no data and so no descriptor; pure ASCII names go without the UTF-8 bit. That
    // gives 0x800 for 桌面/sub/, 0x808 for 桌面/sub/a.txt and 0x8 for plan.txt/plan.txt.
    EXPECT_EQ(e.flags, (folder ? 0 : kDescriptor) | (e.name.starts_with("plan") ? 0 : kUtf8));
    // The flags stand in the local header and again in the central directory, and readers may use
    // either one, so both must agree.
    EXPECT_EQ(e.localFlags, e.flags);
  }
  std::string output;
  EXPECT_TRUE(toolsAccept(dest / name, &output)) << output;
  EXPECT_TRUE(listTree(m / "tmp").empty()) << "no export file is left behind";
}

TEST(Backup, CustomFileEntryIsNamedAfterItselfWithoutTheUtf8Flag) {
  Machine m;
  writeFile(m / "notes/plan.txt", std::string(100000, 'p'));
  App app;
  ASSERT_EQ(app.AddCustomPath(m.str("notes/plan.txt")), "");
  ASSERT_EQ(app.StartBackup(m.str("out")).Error, "");
  const auto entries = readZip(m / "out" / archiveIn(m / "out"));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, "plan.txt/plan.txt");
  EXPECT_EQ(entries[0].flags, kDescriptor);
  EXPECT_EQ(entries[0].content, std::string(100000, 'p'));
  // 100,000 equal bytes shrink to well under 1,000 when they are really deflated; data merely
  // stored under a deflate label would fail here.
  EXPECT_LT(entries[0].compressedSize, 1000u);
}

TEST(Backup, NothingSelectedGivesTheBareEndRecord) {
  Machine m;
  writeFile(m / "profile/Desktop/a.txt", "a");  // listed but not selected
  App app;
  app.GetBrowsers();  // nothing found: nothing exported
  app.GetCommonDirs();
  const BackupProgress p = app.StartBackup(m.str("out"));
  // An empty selection is no error: the run ends at 100 percent although there was not a byte to
  // count.
  EXPECT_EQ(p.Error, "");
  EXPECT_EQ(p.Percent, 100);
  const fs::path archive = m / "out" / archiveIn(m / "out");
  // An archive without entries is just the end of central directory record: a 4-byte signature and
  // 18 bytes that are zero here, as there are no entries, no directory and no comment.
  EXPECT_EQ(fs::file_size(archive), 22u);
  EXPECT_EQ(readFile(archive), std::string("PK\x05\x06", 4) + std::string(18, '\0'));
}

TEST(Backup, FolderWalkRules) {
#ifdef _WIN32
  GTEST_SKIP() << "file links, dangling links and FIFOs are POSIX cases; the Windows tests walk folder links";
#endif
  Machine m;
  const fs::path src = m / "src";
  writeFile(src / "b/inner.txt", "inner");
  writeFile(src / "a.txt", "A");
  // Names are ordered by their bytes, without regard to language or case: 'B' is 0x42 and 'a' is
  // 0x61, so B.txt comes before a.txt.
  writeFile(src / "B.txt", "upper B sorts first");
  writeFile(m / "elsewhere/target.txt", "target");
  fs::create_directories(m / "elsewhere/folder");
  writeFile(m / "elsewhere/folder/linked.txt", "reached through the selected link");
  fs::create_symlink(m / "elsewhere/target.txt", src / "file-link");
  fs::create_directory_symlink(m / "elsewhere/folder", src / "folder-link");
  fs::create_symlink(m / "missing", src / "dangling");
  // The selected folder has no file at all, only a subfolder, and that is enough to give it an
  // entry.
  fs::create_directories(m / "only-empty/x");
  // A link that is selected itself is followed, in contrast to folder-link, which points to the
  // same folder but is met during the walk.
  fs::create_directory_symlink(m / "elsewhere/folder", m / "root-link");
#ifndef _WIN32
  // Opening a FIFO for reading normally blocks until something opens it for writing, which nothing
  // does here. The walk has to recognise it and store it without reading.
  ASSERT_EQ(mkfifo((src / "fifo").c_str(), 0644), 0);
#endif

  App app;
  for (const char* item : {"src", "only-empty", "root-link"}) ASSERT_EQ(app.AddCustomPath(m.str(item)), "");
  const RunStatus run = app.backupTo(m.str("out"));  // a FIFO must not hang the run
  ASSERT_EQ(run.progress.Error, "");
  const std::vector<Entry> expected = {
      {"src/B.txt", "upper B sorts first"},
      {"src/a.txt", "A"},
      {"src/b/", ""},
      {"src/b/inner.txt", "inner"},
#ifndef _WIN32
      {"src/fifo", ""},
#endif
      {"src/file-link", "target"},
      {"only-empty/x/", ""},
      {"root-link/linked.txt", "reached through the selected link"},
  };
  EXPECT_EQ(contents(readZip(m / "out" / archiveIn(m / "out"))), expected);
  // A link to a file below a selected folder carries its target's content; links to folders
  // are not followed, and the user is told so, as of a link that leads nowhere.
  std::vector<std::string> leftOut;
  // Path and reason are joined into one string so that a single comparison covers both, along with
  // the order, which is that of the names in the folder.
  for (const auto& item : run.leftOut) leftOut.push_back(item.Path + " | " + item.Reason);
  EXPECT_EQ(leftOut, (std::vector<std::string>{m.str("src/dangling") + " | 链接目标不存在",
                                                m.str("src/folder-link") + " | 链接，未跟随"}));
}

#ifndef _WIN32
// Entries carry their files' modes (made by Unix), and the archive is no more readable by
// others than the most private of its sources.
TEST(Backup, EntriesCarryModesAndTheArchiveIsAsPrivateAsItsSources) {
  struct Case {
    const char* what;
    mode_t secretMode;  // of src/secret.txt; the rest is 0644 files and 0755 folders
    mode_t umask;
    mode_t archiveMode;
  };
  // The archive starts from 0644 and loses whatever a source or the umask withholds: a 0640 source
  // under umask 022 gives 0640, a 0644 source under umask 077 gives 0600. Wider sources add
  // nothing, so 0777 under umask 0 still gives 0644.
  const Case cases[] = {
      {"every source readable by all", 0644, 022, 0644},
      {"one source private", 0600, 022, 0600},
      {"one source readable by its group", 0640, 022, 0640},
      {"a umask that keeps files private", 0644, 077, 0600},
      {"sources wider than 0644 give no wider archive", 0777, 0, 0644},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m;
    writeFile(m / "src/run.sh", "#!/bin/sh\n");
    writeFile(m / "src/secret.txt", "secret");
    writeFile(m / "src/sub/plain.txt", "plain");
    // The modes are set with chmod because, unlike the mode of a newly created file, they do not
    // depend on the umask the tests were started with.
    ASSERT_EQ(chmod((m / "src/run.sh").c_str(), 0755), 0);
    ASSERT_EQ(chmod((m / "src/secret.txt").c_str(), c.secretMode), 0);
    ASSERT_EQ(chmod((m / "src/sub/plain.txt").c_str(), 0644), 0);
    ASSERT_EQ(chmod((m / "src/sub").c_str(), 0755), 0);
    ASSERT_EQ(chmod((m / "src").c_str(), 0755), 0);
    App app;
    ASSERT_EQ(app.AddCustomPath(m.str("src")), "");
    // The umask belongs to the whole process. It is changed for the run alone and put back before
    // the first ASSERT, since a failing ASSERT leaves the test and would pass the changed mask on
    // to later ones.
    const mode_t old = umask(c.umask);
    const RunStatus run = app.backupTo(m.str("out"));
    umask(old);
    ASSERT_EQ(run.progress.Error, "");
    struct stat st {};
    ASSERT_EQ(stat(run.archivePath.c_str(), &st), 0);
    // The mask drops the file type bits of st_mode and keeps the permissions with the setuid,
    // setgid and sticky bits, so none of those three may be set either.
    EXPECT_EQ(st.st_mode & 07777, c.archiveMode);
    std::map<std::string, uint32_t> attributes;
    for (const auto& e : readZip(run.archivePath, false)) {
      // The high byte, 3, names Unix as the maker, which tells extractors to read the upper half
      // of the attributes as a Unix mode; the low byte, 20, stands for version 2.0 of the format.
      EXPECT_EQ(e.versionMadeBy, 0x0314) << e.name;
      attributes[e.name] = e.externalAttributes;
    }
    // The Unix mode sits in the upper 16 bits: 0100000 marks a regular file and 040000 a folder,
    // so a private file is 0100600 << 16. Folders also carry 0x10 in the lower half, the DOS
    // directory attribute, for readers that ignore Unix modes.
    const std::map<std::string, uint32_t> expected = {
        {"src/run.sh", 0100755u << 16},
        {"src/secret.txt", (0100000u | c.secretMode) << 16},
        {"src/sub/", 040755u << 16 | 0x10},
        {"src/sub/plain.txt", 0100644u << 16},
    };
    EXPECT_EQ(attributes, expected);
    std::string output;
    // Extraction with a real tool is an extra check: where unzip is not installed, this part is
    // skipped and the attributes compared above still decide the case.
    if (runCommand("command -v unzip >/dev/null") == 0) {
      const fs::path back = m / "back";
      fs::create_directories(back);
      ASSERT_EQ(runCommand("cd '" + back.string() + "' && unzip -qq '" + run.archivePath + "' 2>&1", &output), 0)
          << output;
      EXPECT_EQ(fs::status(back / "src/run.sh").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
      EXPECT_EQ(fs::status(back / "src/secret.txt").permissions() & fs::perms::mask,
                static_cast<fs::perms>(c.secretMode) & fs::perms::mask);
    }
  }
}

// A FIFO below a selected folder is stored as a plain empty file, whatever its own mode says.
TEST(Backup, OnlyFileAndFolderTypesReachTheAttributes) {
  Machine m;
  writeFile(m / "src/a.txt", "a");
  ASSERT_EQ(mkfifo((m / "src/fifo").c_str(), 0640), 0);
  App app;
  ASSERT_EQ(app.AddCustomPath(m.str("src")), "");
  const RunStatus run = app.backupTo(m.str("out"));
  ASSERT_EQ(run.progress.Error, "");
  const auto entries = readZip(run.archivePath);
  // Stops the test before entries[1] is read if an entry is missing. The FIFO is second because
  // "a.txt" sorts before "fifo".
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].name, "src/fifo");
  // The FIFO's own mode would be 0010640. Its type is replaced by that of a regular file, giving
  // 0100640, while its permission bits are kept, so an extractor creates a file and no pipe.
  EXPECT_EQ(entries[1].externalAttributes, 0100640u << 16);
}
#endif

// A destination inside a backed-up folder: the earlier archives there are left out with a word,
// so that each run does not hold all the ones before it.
TEST(Backup, EarlierArchivesInTheDestinationAreLeftOut) {
  Machine m;
  writeFile(m / "docs/note.txt", "note");
  writeFile(m / "docs/备份/Vostrelan_2020-01-01_0000.zip", "an earlier archive");
  // The common start of the name is not enough to leave a file out, not even one that lies beside
  // the destination folder.
  writeFile(m / "docs/Vostrelan_notes.txt", "only named alike");
  App app;
  ASSERT_EQ(app.AddCustomPath(m.str("docs")), "");
  const RunStatus run = app.backupTo(m.str("docs/备份"));
  ASSERT_EQ(run.progress.Error, "");
  std::vector<std::string> names;
  for (const auto& e : readZip(pathOf(run.archivePath))) names.push_back(e.name);
  // The destination folder keeps its own entry although everything in it is left out.
  EXPECT_EQ(names, (std::vector<std::string>{"docs/Vostrelan_notes.txt", "docs/note.txt", "docs/备份/"}));
  // One row only: the archive being written lies in the same folder, but it is neither an entry
  // nor reported as left out.
  ASSERT_EQ(run.leftOut.size(), 1u);
  EXPECT_EQ(run.leftOut[0].Path, m.str("docs/备份/Vostrelan_2020-01-01_0000.zip"));
  EXPECT_EQ(run.leftOut[0].Reason, "较早的备份文件，未重复备份");
}

// In the destination a name like an archive's, or a run's unfinished file, is enough to leave a
// file out; elsewhere only an archive carrying the manifest is left out, whatever it is named.
TEST(Backup, EarlierArchivesAreKnownByNameInTheDestinationAndByTheManifestElsewhere) {
  Machine m;
  App app;
  // With the encoder set, the first run writes an archive that carries the manifest, the mark by
  // which a copy of it is recognised further down.
  app.setManifestEncoder(encodeManifestComment);
  writeFile(m / "first/a.txt", "a");
  ASSERT_EQ(app.AddCustomPath(m.str("first")), "");
  const RunStatus first = app.backupTo(m.str("first-out"));
  ASSERT_EQ(first.progress.Error, "");
  // Takes "first" off the list again, so that the second run backs up docs alone.
  app.RemoveCustomPath(0);
  app.setManifestEncoder({});  // for readZip(), which takes no comment
  // This is plain text and no archive at all, so in the destination its name alone must decide.
  writeFile(m / "docs/备份/Vostrelan_notes.zip", "named alike");
  // A real archive under a changed name, outside the destination: only the manifest inside can
  // give it away.
  fs::copy_file(pathOf(first.archivePath), m / "docs/Vostrelan_2020-01-01_0000 - 副本.zip");
  writeFile(m / "docs/Vostrelan_2020-01-02_0000.zip", "named alike, no manifest");
  writeFile(m / "docs/Vostrelan_2020-01-03_0000.zip.5f3a.part", "an unfinished file elsewhere");
  writeFile(m / "docs/备份/Vostrelan_2020-01-03_0000.zip.5f3a.part", "a stopped run's unfinished archive");
  ASSERT_EQ(app.AddCustomPath(m.str("docs")), "");
  const RunStatus run = app.backupTo(m.str("docs/备份"));
  ASSERT_EQ(run.progress.Error, "");
  std::vector<std::string> names;
  for (const auto& e : readZip(pathOf(run.archivePath))) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"docs/Vostrelan_2020-01-02_0000.zip",
                                             "docs/Vostrelan_2020-01-03_0000.zip.5f3a.part", "docs/备份/"}));
  // A set, because this test is about which files are left out and why, not about the order in
  // which they are reported.
  std::set<std::string> leftOut;
  for (const auto& row : run.leftOut) {
    EXPECT_EQ(row.Reason, "较早的备份文件，未重复备份") << row.Path;
    leftOut.insert(row.Path);
  }
  EXPECT_EQ(leftOut, (std::set<std::string>{m.str("docs/Vostrelan_2020-01-01_0000 - 副本.zip"),
                                            m.str("docs/备份/Vostrelan_2020-01-03_0000.zip.5f3a.part"),
                                            m.str("docs/备份/Vostrelan_notes.zip")}));
}

TEST(Backup, UnreadablePartsHaveNoEntryAndAreListed) {
  // Root reads files whatever their mode bits say, so the permissions removed below would deny it
  // nothing. The rest of the body is reached only when this returns false.
  if (ranUnprivileged()) return;
  Machine m;
  writeFile(m / "src/locked.txt", "secret");
  writeFile(m / "src/open.txt", "open");
  writeFile(m / "src/sealed/inside.txt", "inside");
  fs::permissions(m / "src/locked.txt", fs::perms::none);
  fs::permissions(m / "src/sealed", fs::perms::none);
  App app;
  ASSERT_EQ(app.AddCustomPath(m.str("src")), "");
  const RunStatus run = app.backupTo(m.str("out"));
  ASSERT_EQ(run.progress.Error, "");
  // The sealed folder gets no entry either: an empty folder in the archive would look as if there
  // had been nothing in it.
  const std::vector<Entry> expected = {{"src/open.txt", "open"}};
  EXPECT_EQ(contents(readZip(m / "out" / archiveIn(m / "out"))), expected);
  ASSERT_EQ(run.leftOut.size(), 2u);
  EXPECT_EQ(run.leftOut[0].Path, m.str("src/locked.txt"));
  EXPECT_TRUE(run.leftOut[0].Reason.starts_with("无法读取: ")) << run.leftOut[0].Reason;
  EXPECT_EQ(run.leftOut[1].Path, m.str("src/sealed"));
  EXPECT_EQ(run.leftOut[1].Reason, "无法读取文件夹");
  // Gives the owner access again, without which an ordinary user could neither list the folder nor
  // delete what is in it.
  fs::permissions(m / "src/sealed", fs::perms::owner_all);
}

TEST(Backup, FolderFilesAboveTheLimitAreLeftOutButNotCustomFiles) {
  Machine m;
  // 500 * 1024 * 1024 bytes. The limit itself is still allowed: at-limit.bin goes in, and a single
  // byte more keeps over-limit.bin out.
  const uint64_t limit = 524288000;
  const std::pair<const char*, uint64_t> sparse[] = {
      {"src/at-limit.bin", limit}, {"src/over-limit.bin", limit + 1}, {"big.bin", limit + 1}};
  for (auto [name, size] : sparse) {
    fs::create_directories((m / name).parent_path());
    std::ofstream(m / name).close();
    // Growing an empty file this way writes no data, so on file systems with sparse files the
    // three files of 500 MB take hardly any room.
    fs::resize_file(m / name, size);
  }
  App app;
  ASSERT_EQ(app.AddCustomPath(m.str("src")), "");
  // Just as large as the file that is left out of src, but picked by the user on its own, so the
  // limit does not apply.
  ASSERT_EQ(app.AddCustomPath(m.str("big.bin")), "");
  const RunStatus run = app.backupTo(m.str("out"));
  ASSERT_EQ(run.progress.Error, "");
  ASSERT_EQ(run.leftOut.size(), 1u) << "the file left out by the limit is named";
  EXPECT_EQ(run.leftOut[0].Path, m.str("src/over-limit.bin"));
  EXPECT_NE(run.leftOut[0].Reason.find("500 MB"), std::string::npos);
  const fs::path archive = m / "out" / archiveIn(m / "out");
  const auto entries = readZip(archive, false);
  ASSERT_EQ(entryNames(entries), (std::vector<std::string>{"src/at-limit.bin", "big.bin/big.bin"}));
  EXPECT_EQ(entries[0].size, limit);
  EXPECT_EQ(entries[1].size, limit + 1);
  std::string output;
  EXPECT_TRUE(toolsAccept(archive, &output)) << output;
}

TEST(Backup, EqualTopFoldersAreMadeDistinct) {
  Machine m;
  writeFile(m / "profile/Desktop/d.txt", "common desktop");
  writeFile(m / "one/data/f.txt", "one");
  writeFile(m / "two/data/f.txt", "two");
  writeFile(m / "three/data (2)/f.txt", "three");
  writeFile(m / "four/桌面/f.txt", "custom desktop");
  writeFile(m / "five/DATA/f.txt", "five");  // one folder with "data" where letter case is folded
  App app;
  app.GetCommonDirs();
  ASSERT_TRUE(app.setSelected("common", m.str("profile/Desktop"), true));
  for (const char* item : {"one/data", "two/data", "three/data (2)", "four/桌面", "five/DATA"}) {
    ASSERT_EQ(app.AddCustomPath(m.str(item)), "");
  }
  ASSERT_EQ(app.StartBackup(m.str("out")).Error, "");
  // Names that the items bring along are reserved before any number is given. two/data cannot
  // become "data (2)", as a later item is really called that, and takes (3). DATA equals data when
  // case is ignored, finds (2) and (3) taken and becomes "DATA (4)". The common folder keeps 桌面,
  // so the custom one gets the number.
  const std::vector<Entry> expected = {
      {"桌面/d.txt", "common desktop"}, {"data/f.txt", "one"},           {"data (3)/f.txt", "two"},
      {"data (2)/f.txt", "three"},      {"桌面 (2)/f.txt", "custom desktop"}, {"DATA (4)/f.txt", "five"},
  };
  EXPECT_EQ(contents(readZip(m / "out" / archiveIn(m / "out"))), expected);
}

#ifndef _WIN32
TEST(Backup, BrowserProfilesThatCannotBeReadAreListed) {
  Machine m;
  // The JSON breaks off in the middle, so the file is found and can be opened, but not parsed.
  writeFile(m / "local/Google/Chrome/User Data/Default/Bookmarks", R"({"roots":{"bookmark_bar":)");
  writeFile(m / "local/Microsoft/Edge/User Data/Default/Bookmarks",
            R"({"roots":{"bookmark_bar":{"children":[{"type":"url","name":"e","url":"http://e/"}]}}})");
  fs::create_directories(m / "roaming/Mozilla/Firefox/Profiles/p.default");
  fs::copy_file(fixturePath("firefox-imported-20/places.sqlite"),
                m / "roaming/Mozilla/Firefox/Profiles/p.default/places.sqlite");
  // No temporary folder can be made there, not even by root: the exports need none,
  // Firefox's snapshot does.
  EnvVar tmp{"TMPDIR", "/proc"};
  App app;
  app.GetBrowsers();
  const RunStatus run = app.backupTo(m.str("out"));
  ASSERT_EQ(run.progress.Error, "");
  const auto entries = readZip(m / "out" / archiveIn(m / "out"));
  // A browser whose bookmarks cannot be read gets no entry, not even an empty export, and does not
  // keep the next browser's export out.
  ASSERT_EQ(entryNames(entries), std::vector<std::string>{"Edge 书签/Edge_bookmarks.html"});
  EXPECT_NE(entries[0].content.find("http://e/"), std::string::npos);
  ASSERT_EQ(run.leftOut.size(), 2u);
  EXPECT_EQ(run.leftOut[0].Path, m.str("local/Google/Chrome/User Data/Default/Bookmarks"));
  EXPECT_EQ(run.leftOut[1].Path, m.str("roaming/Mozilla/Firefox/Profiles/p.default/places.sqlite"));
  // Each names the profile it could not read.
  EXPECT_TRUE(run.leftOut[0].Reason.starts_with("无法读取书签: Default: ")) << run.leftOut[0].Reason;
  EXPECT_TRUE(run.leftOut[1].Reason.starts_with("无法读取书签: p.default: ")) << run.leftOut[1].Reason;
}

TEST(Backup, NamesFromPosixFilesCannotLeaveTheTarget) {
  Machine m;
  // On POSIX a backslash is an ordinary character, so this is one file in src. An extractor on
  // Windows would take it for a path two folders up; each backslash is therefore stored as "_",
  // which gives src/.._.._pwned.txt.
  writeFile(m / "src/..\\..\\pwned.txt", "p");
  writeFile(m / "src/a\\b/c.txt", "c");
  // Here a folder has the name "..\", which would mean the parent folder once the backslash is
  // read as a separator.
  writeFile(m / "src/..\\/d.txt", "d");
  App app;
  ASSERT_EQ(app.AddCustomPath(m.str("src")), "");
  ASSERT_EQ(app.StartBackup(m.str("out")).Error, "");
  // In the order of the names as they are on the disk.
  const std::vector<Entry> expected = {{"src/.._/", ""}, {"src/.._/d.txt", "d"}, {"src/.._.._pwned.txt", "p"},
                                       {"src/a_b/", ""}, {"src/a_b/c.txt", "c"}};
  EXPECT_EQ(contents(readZip(m / "out" / archiveIn(m / "out"))), expected);
}

// Far deeper than a path the system takes in one piece: every file is still reached.
TEST(Backup, DeepFoldersKeepEveryFile) {
  Machine m;
  constexpr int kDepth = 5000;  // paths of 10 000 bytes, well past what one system call takes
  const std::set<int> withFile = {1, 1000, 2000, 3000, 4000, kDepth};
  fs::create_directories(m / "deep");
  int fd = ::open((m / "deep").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  // Each level is created and opened relative to its parent's descriptor, so no call ever sees a
  // long path. The parent is closed at once, which keeps the number of open descriptors constant
  // through 5,000 levels.
  for (int level = 1; level <= kDepth; ++level) {
    ASSERT_EQ(::mkdirat(fd, "d", 0755), 0) << level;
    int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(next, 0) << level;
    fd = next;
    if (withFile.count(level)) {
      int f = ::openat(fd, "f.txt", O_WRONLY | O_CREAT, 0644);
      ASSERT_EQ(::write(f, "x", 1), 1);
      ::close(f);
    }
  }
  ::close(fd);
  App app;
  ASSERT_EQ(app.AddCustomPath(m.str("deep")), "");
  const RunStatus run = app.backupTo(m.str("out"));
  ASSERT_EQ(run.progress.Error, "");
  EXPECT_TRUE(run.leftOut.empty());
  std::vector<std::string> files;
  for (const auto& e : readZip(m / "out" / archiveIn(m / "out"))) {
    if (!e.name.ends_with("/")) files.push_back(e.name);
  }
  ASSERT_EQ(files.size(), withFile.size());
  // "d" sorts before "f.txt", so the walk goes down to the bottom first and the deepest file leads
  // the list. Its name is 5 + 2 * 5000 + 5 = 10,010 bytes long, which shows that no part of the
  // path was cut.
  EXPECT_EQ(files.front().size(), std::string("deep/").size() + 2 * kDepth + std::string("f.txt").size());
  runCommand("rm -rf '" + m.str("deep") + "'");  // a path this long is beyond fs::remove_all
}
#endif

TEST(Backup, ArchiveInsideASelectedFolderLeavesItselfOut) {
  Machine m;
  writeFile(m / "profile/Documents/report.txt", "report");
  const fs::path dest = m / "profile/Documents/backups";
  App app;
  app.GetCommonDirs();
  ASSERT_TRUE(app.setSelected("common", m.str("profile/Documents"), true));
  const RunStatus run = app.backupTo(dest.string());
  ASSERT_EQ(run.progress.Error, "");
  const auto entries = contents(readZip(dest / archiveIn(dest)));
  // The test never creates the destination, yet its folder has an entry: the run makes it before
  // it walks the selection. The archive growing in it is passed over without a word in leftOut.
  EXPECT_EQ(entries, (std::vector<Entry>{{"文档/backups/", ""}, {"文档/report.txt", "report"}}));
  EXPECT_TRUE(run.leftOut.empty());
}

TEST(Backup, AnEarlierArchiveIsNeverReplaced) {
  Machine m;
  writeFile(m / "f.txt", "first");
  App app;
  ASSERT_EQ(app.AddCustomPath(m.str("f.txt")), "");
  // An archive of this minute is there already, and a second run follows within the minute.
  const std::string stamp = plat::localStamp();
  writeFile(m / "out" / ("Vostrelan_" + stamp + ".zip"), "earlier archive");
  std::vector<std::string> written;
  for (const char* content : {"first", "second run"}) {
    // The file changes before each run, so its content tells later which run wrote which archive.
    writeFile(m / "f.txt", content);
    const RunStatus run = app.backupTo(m.str("out"));
    ASSERT_EQ(run.progress.Error, "");
    // The name is what follows the fixed start of the final message; size() counts bytes, as
    // substr does, so the Chinese characters do no harm.
    const std::string name = run.progress.Current.substr(std::string("备份完成: ").size());
    EXPECT_EQ(run.archivePath, m.str("out/" + name)) << "the record names the file written";
    written.push_back(name);
  }
  EXPECT_EQ(readFile(m / "out" / ("Vostrelan_" + stamp + ".zip")), "earlier archive");
  // The numbers are certain only if the minute has not changed: the plain name is taken by the
  // earlier file, so the runs get (2) and (3). With a new minute a run would start again from a
  // free name.
  if (plat::localStamp() == stamp) {
    EXPECT_EQ(written, (std::vector<std::string>{"Vostrelan_" + stamp + " (2).zip",
                                                 "Vostrelan_" + stamp + " (3).zip"}));
  }
  EXPECT_EQ(readZip(m / "out" / pathOf(written[0])).at(0).content, "first");
  EXPECT_EQ(readZip(m / "out" / pathOf(written[1])).at(0).content, "second run");
}

TEST(Backup, OverlappingRunsNeverShareTheirFiles) {
  Machine m;
  m.chromeBookmarks();
  // 3 MiB keep each run busy for a while, so that the four are likely to overlap.
  writeFile(m / "src/data.bin", std::string(3 << 20, 'x'));
  App app;
  app.GetBrowsers();
  ASSERT_EQ(app.AddCustomPath(m.str("src")), "");
  std::vector<BackupProgress> results(4);
  std::vector<std::thread> runs;
  // The vector has its full size before the first thread starts, so the references stay valid, and
  // each thread writes to an element of its own. The results are read only after every join.
  for (auto& r : results) runs.emplace_back([&] { r = app.StartBackup(m.str("out")); });
  for (auto& t : runs) t.join();
  for (const auto& r : results) EXPECT_EQ(r.Error, "");
  for (const auto& name : listTree(m / "out")) {
    // Unfinished archives end in .part; once the runs have returned, none may remain.
    EXPECT_FALSE(name.ends_with(".part")) << name;
    const auto entries = readZip(m / "out" / name);
    EXPECT_EQ(entryNames(entries),
              (std::vector<std::string>{"Chrome 书签/Chrome_bookmarks.html", "src/data.bin"}));
  }
  EXPECT_TRUE(listTree(m / "tmp").empty());
}

TEST(Backup, ProgressIsReportedWhileTheRunWorks) {
  Machine m;
  writeFile(m / "a/one.bin", std::string(100000, '1'));
  writeFile(m / "b.txt", std::string(300000, '2'));
  App app;
  ASSERT_EQ(app.AddCustomPath(m.str("a")), "");
  ASSERT_EQ(app.AddCustomPath(m.str("b.txt")), "");
  std::mutex lock;
  std::vector<BackupProgress> seen;
  app.setProgressListener([&](const BackupProgress& p) {
    // Guards the vector whichever thread the listener is called from.
    std::lock_guard g(lock);
    seen.push_back(p);
  });
  const BackupProgress done = app.StartBackup(m.str("out"));
  EXPECT_EQ(done.Percent, 100);
  EXPECT_TRUE(done.Current.starts_with("备份完成: "));
  ASSERT_FALSE(seen.empty());
  // The first report comes before any byte is counted, so the user sees the first item at 0
  // percent.
  EXPECT_EQ(seen.front().Current, "[1/2] a");
  EXPECT_EQ(seen.front().Percent, 0);
  std::vector<std::string> lines;
  int64_t last = 0;
  for (const auto& p : seen) {
    // Successive reports with the same text are folded into one line, which leaves the sequence of
    // steps however often the percent was reported.
    if (lines.empty() || lines.back() != p.Current) {
      lines.push_back(p.Current);
      // The check of the written archive counts a percent of its own, from 0.
      if (p.Current == "校验中...") {
        EXPECT_EQ(last, 100) << "the writing is complete first";
        EXPECT_EQ(p.Percent, 0);
        last = 0;
      }
    }
    EXPECT_GE(p.Percent, last);
    EXPECT_LE(p.Percent, 100);
    // The listener sees work in progress only; the finished record is what StartBackup returns.
    EXPECT_FALSE(p.Finished);
    last = p.Percent;
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"[1/2] a", "[2/2] b.txt", "校验中..."}));
  EXPECT_EQ(last, 100);
}

// Each folder is walked once, before anything is archived: that walk gives the total and
// the entries, so a file that appears later is not in this archive and the percent it
// would add never pushes the bar back or past its end.
TEST(Backup, OneWalkGivesTheTotalAndTheEntries) {
  Machine m;
  writeFile(m / "a/one.bin", std::string(200000, '1'));
  writeFile(m / "b/two.bin", std::string(200000, '2'));
  App app;
  ASSERT_EQ(app.AddCustomPath(m.str("a")), "");
  ASSERT_EQ(app.AddCustomPath(m.str("b")), "");
  std::mutex lock;
  std::vector<int64_t> percents;
  bool added = false;
  app.setProgressListener([&](const BackupProgress& p) {
    std::lock_guard g(lock);
    // The check of the written archive counts from 0 again, which would break the sorted order
    // asserted below.
    if (p.Current == "校验中...") return;
    percents.push_back(p.Percent);
    // The first report of item 1 comes when the walk is over but b has not been archived yet. A
    // run that listed b only on reaching it would pick up the new file.
    if (!added && p.Current == "[1/2] a") {
      added = true;
      writeFile(m / "b/three.bin", std::string(400000, '3'));
    }
  });
  const RunStatus done = app.backupTo(m.str("out"));
  ASSERT_EQ(done.progress.Error, "");
  ASSERT_TRUE(added);
  // Two files of 200,000 bytes; three.bin would have made it 800,000.
  EXPECT_EQ(done.bytesTotal, 400000) << "the total the walk found";
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  // back() needs at least one element, and ASSERT_TRUE(added) guarantees it: the flag is set only
  // after a percent has been stored.
  EXPECT_LE(percents.back(), 100);
  EXPECT_EQ(entryNames(readZip(m / "out" / archiveIn(m / "out"))), (std::vector<std::string>{"a/one.bin", "b/two.bin"}));
}

#ifndef _WIN32
TEST(Backup, NewDestinationFoldersAreNotWritableByOthers) {
  Machine m;
  // With a usual umask of 022 even folders requested as 0777 would come out as 0755. Clearing it
  // shows the mode the program itself asks for.
  const mode_t old = umask(0);
  const BackupProgress p = App().StartBackup(m.str("out/a/b"));
  umask(old);
  ASSERT_EQ(p.Error, "");
  for (const char* folder : {"out", "out/a", "out/a/b"}) {
    EXPECT_EQ(fs::status(m / folder).permissions(), fs::perms(0755)) << folder;
  }
}
#endif

TEST(BackupErrors, DestinationThatCannotBeCreated) {
  Machine m;
  writeFile(m / "file", "a file where a folder should be");
  App app;
  const std::string dest = m.str("file/sub");
  // The parent is a regular file, so no folder can be made below it. The system's own words follow
  // the last colon and are not compared.
  expectFailure(app.StartBackup(dest), "无法创建目录: mkdir " + dest + ": ");
  // An empty destination has to fail in the same way, rather than put the archive into the current
  // folder.
  expectFailure(app.StartBackup(""), "无法创建目录: mkdir ");
  EXPECT_EQ(readFile(m / "file"), "a file where a folder should be");
}

TEST(BackupErrors, ArchiveThatCannotBeCreated) {
  if (ranUnprivileged()) return;
  Machine m;
  fs::create_directories(m / "readonly");
  // Read and execute still let the folder be listed for the last check, while creating a file in
  // it is refused.
  fs::permissions(m / "readonly", fs::perms::owner_read | fs::perms::owner_exec);
  App app;
  const std::string archive = m.str("readonly/Vostrelan_");
  const BackupProgress p = app.StartBackup(m.str("readonly"));
  expectFailure(p, "无法创建ZIP文件: open " + archive);
  // The name contains the minute of the run, so the message is compared at its start and its end
  // only.
  EXPECT_TRUE(p.Error.ends_with(".zip: Permission denied")) << p.Error;
  EXPECT_TRUE(listTree(m / "readonly").empty());
}

#ifndef _WIN32
// A full disk: the file size limit makes writes fail as a full disk does.
TEST(BackupErrors, FailedWriteIsReportedAndKeepsTheEarlierArchive) {
  Machine m;
  m.chromeBookmarks();
  std::string noise(400000, '\0');
  uint32_t x = 2463534242u;
  // A xorshift generator with a fixed start value: the bytes are the same in each run and hardly
  // compress, so the archive is bound to grow past the 64 KiB allowed below.
  for (char& c : noise) c = static_cast<char>((x ^= x << 13, x ^= x >> 17, x ^= x << 5) & 0xFF);
  writeFile(m / "src/noise.bin", noise);
  const fs::path dest = m / "out";
  std::vector<std::string> earlier;
  for (const std::string& stamp : {plat::localStamp()}) {
    earlier.push_back("Vostrelan_" + stamp + ".zip");
    writeFile(dest / earlier.back(), "the earlier archive");
  }
  App app;
  app.GetBrowsers();
  ASSERT_EQ(app.AddCustomPath(m.str("src")), "");

  // By default SIGXFSZ ends the process when a write passes the limit. Once it is ignored, write()
  // returns the error "File too large" instead.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  // Starts as a copy so that the hard limit stays as it is; only the soft limit is lowered, and an
  // ordinary user may raise that again.
  rlimit small = old;
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const BackupProgress p = app.StartBackup(dest.string());
  // Restored before anything is checked, as the limit holds for every file the process writes, the
  // other tests' included.
  setrlimit(RLIMIT_FSIZE, &old);

  expectFailure(p, "无法写入ZIP文件: write " + dest.string() + "/Vostrelan_");
  EXPECT_NE(p.Error.find(".zip: File too large"), std::string::npos) << p.Error;
  // The earlier file occupies the name of this minute, so the comparison shows both that it is
  // still there and that the failed run left nothing beside it.
  EXPECT_EQ(listTree(dest), earlier) << "no partial archive is left";
  EXPECT_EQ(readFile(dest / earlier[0]), "the earlier archive");
  EXPECT_TRUE(listTree(m / "tmp").empty()) << "the exports are removed on failure too";
}
#endif
