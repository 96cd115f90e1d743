// Restoring: whatever an archive holds, nothing is created, replaced or followed outside the
// chosen folder, and what is restored is what was backed up.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <fstream>
#include <map>
#include <optional>
#include <set>

#include "core/app.h"
#include "core/archive_reader.h"
#include "core/restore.h"
#include "core/restore_modes.h"
#include "core/restore_places.h"
#include "hand_zip.h"
#include "platform/platform.h"
#include "test_support.h"

namespace {

// Joins the refusals of both stages, so a test need not know whether an entry was turned away
// while its place was chosen or while its data was read.
struct Outcome {
  RestoreResult result;
  std::vector<LeftOutItem> notRestored;  // the places' and the run's
  // Gives one line per item left out. Tests compare it with "" to show that nothing was refused,
  // and print it when an expected refusal is absent.
  std::string reasons() const {
    std::string s;
    for (const auto& n : notRestored) s += n.Path + ": " + n.Reason + "\n";
    return s;
  }
  // The path must match byte for byte, an embedded NUL included, while the reason need only
  // contain the given text, so a message may carry further detail around it.
  bool refused(const std::string& entry, const std::string& reason) const {
    for (const auto& n : notRestored) {
      if (n.Path == entry && n.Reason.find(reason) != std::string::npos) return true;
    }
    return false;
  }
};

// Runs the whole chain: read the directory, choose a place below `folder` for each entry, then
// restore. `windowsNames` goes to both later stages, which must judge names by the same rules.
Outcome restoreUnder(const std::string& archive, const std::string& folder, Conflict conflict = Conflict::Keep,
                     bool windowsNames = kWindowsNameRules, const RestoreHooks& hooks = {}) {
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot stand in a
  // function that returns an Outcome.
  auto dir = readArchiveDirectory(archive);
  EXPECT_EQ(dir.error, "");
  const RestorePlaces places = placeUnder(folder, dir.value.entries, {}, nullptr, windowsNames);
  Outcome o;
  o.result = restoreArchive({archive, places.items, conflict, windowsNames}, dir.value, hooks);
  o.notRestored = places.notRestored;
  o.notRestored.insert(o.notRestored.end(), o.result.notRestored.begin(), o.result.notRestored.end());
  return o;
}

// Every path below `root`, links included and not followed, folders marked with "/".
std::set<std::string> everything(const fs::path& root) {
  std::set<std::string> all;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    // is_directory() looks through a link, so the second test is needed to keep a link to a folder
    // from being listed as a real folder.
    all.insert(it->path().lexically_relative(root).generic_string() + (it->is_directory() && !it->is_symlink() ? "/" : ""));
  }
  return all;
}

}  // namespace

// Every case pairs a sound entry with a hostile one in a fresh folder, then compares the whole
// tree. That shows at once that the bad entry left nothing in the folder and that it did not stop
// the good one.
TEST(RestoreHostile, EveryHostileEntryIsRefusedWithItsReasonAndNothingLandsOutside) {
  // The stored checksum 1 does not belong to "hello", so the mismatch can only show once the data
  // has been read.
  auto badCrc = ZipPart{"top/crc.txt", "hello"};
  badCrc.crc = 1;
  auto encrypted = ZipPart{"top/secret.txt", "hello"};
  // Bit 0 of a ZIP entry's flags marks it as encrypted.
  encrypted.flags = 1;
  auto bzip = ZipPart{"top/bzip.txt", "hello"};
  bzip.method = 12;
  // Inflates to 1,048,576 bytes but declares 1000. The declared size has to act as a limit while
  // inflating, since a check made only afterwards would already have written the excess.
  auto bomb = ZipPart{"top/bomb.txt", std::string(1 << 20, 'a'), 8};
  bomb.size = 1000;
  auto overlap = ZipPart{"top/good.txt", "fine"};
  // Part 0 is the good.txt that each case puts first, so two entries claim the same bytes. Neither
  // can be believed, and the expected tree then has no target folder at all.
  overlap.sameDataAs = 0;
  auto cut = ZipPart{"top/cut.txt", std::string(5000, 'c'), 8};
  // Twenty bytes of 0x55 take the place of the deflated data, so the failure comes from the
  // inflater and not from a size or checksum comparison.
  cut.data = std::string(20, '\x55');
  // `windows` stays false for entries that are refused under any name rules. Where it is true the
  // Windows rules are switched on by argument, so those cases also run on other systems. The name
  // with a NUL gives its length, 7 + 1 + 5 = 13, because a plain literal would end at the NUL.
  const struct {
    ZipPart part;
    std::string entry;  // what the refusal names
    std::string reason;
    bool windows = false;
  } cases[] = {
      {{"top/../escape.txt", "x"}, "top/../escape.txt", "名称含 \"..\""},
      {{"../escape.txt", "x"}, "../escape.txt", "名称含 \"..\""},
      {{"top/a\\..\\..\\escape.txt", "x"}, "top/a\\..\\..\\escape.txt", "名称含 \"..\""},
      {{"/abs.txt", "x"}, "/abs.txt", "名称是绝对路径"},
      {{"\\abs.txt", "x"}, "\\abs.txt", "名称是绝对路径"},
      {{"C:/escape.txt", "x"}, "C:/escape.txt", "名称含盘符"},
      {{"\\\\server\\share\\x.txt", "x"}, "\\\\server\\share\\x.txt", "名称是网络路径"},
      {{std::string("top/nul\0x.txt", 13), "x"}, std::string("top/nul\0x.txt", 13), "名称含控制字符"},
      {{"top/bell\x07.txt", "x"}, "top/bell\x07.txt", "名称含控制字符"},
      {{"top/x\xFF\xFE\xFF.txt", "x"}, "top/x\xFF\xFE\xFF.txt", "名称不是有效的文字"},
      {{"top/CON", "x"}, "top/CON", "Windows 保留的名称", true},
      {{"top/con.txt", "x"}, "top/con.txt", "Windows 保留的名称", true},
      {{"top/LPT9.log", "x"}, "top/LPT9.log", "Windows 保留的名称", true},
      {{"top/dot.", "x"}, "top/dot.", "名称以点或空格结尾", true},
      {{"top/space ", "x"}, "top/space ", "名称以点或空格结尾", true},
      {{"top/a.txt:stream", "x"}, "top/a.txt:stream", "名称含冒号", true},
      {{"top/a<b>.txt", "x"}, "top/a<b>.txt", "Windows 不允许的字符", true},
      {unixPart("top/link", "/etc/passwd", 0120777), "top/link", "符号链接"},
      {badCrc, "top/crc.txt", "CRC 校验不符"},
      {encrypted, "top/secret.txt", "已加密"},
      {bzip, "top/bzip.txt", "不支持的压缩方法 12"},
      {bomb, "top/bomb.txt", "解压后超过声明的大小"},
      {overlap, "top/good.txt", "数据与其他条目重叠"},
      {cut, "top/cut.txt", "压缩数据已损坏"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    TempDir dir;
    // Stands beside the target folder, where "../escape.txt" would land if it were followed. Both
    // a changed outside.txt and a new neighbour would therefore be noticed.
    writeFile(dir.path() / "outside.txt", "keep me");
    writeFile(dir.path() / "a.zip", handArchive({{"top/good.txt", "fine"}, c.part}));
    const Outcome o = restoreUnder(dir.str("a.zip"), dir.str("target"), Conflict::Keep, c.windows);
    // A refused entry is listed among the items left out and does not make the run itself fail, so
    // the error stays empty.
    EXPECT_EQ(o.result.error, "");
    EXPECT_TRUE(o.refused(c.entry, c.reason)) << o.reasons();
    std::set<std::string> expected = {"a.zip", "outside.txt"};
    // Both overlapping entries are refused; otherwise the sound one is restored.
    if (c.reason != "数据与其他条目重叠") expected.insert({"target/", "target/top/", "target/top/good.txt"});
    EXPECT_EQ(everything(dir.path()), expected) << "nothing else, no half-written or temporary file";
    EXPECT_EQ(readFile(dir.path() / "outside.txt"), "keep me");
  }
#ifndef _WIN32
  // The same Windows names are fine where the system has no such rules (on Windows "con.txt"
  // is the console whatever the restore allows).
  TempDir dir;
  // A reserved device name and a colon, both refused above under the Windows rules, must pass when
  // those rules are off.
  writeFile(dir.path() / "a.zip", handArchive({{"top/con.txt", "x"}, {"top/a:b", "y"}}));
  const Outcome o = restoreUnder(dir.str("a.zip"), dir.str("target"), Conflict::Keep, false);
  EXPECT_EQ(o.reasons(), "");
  EXPECT_EQ(o.result.files, 2);
#endif
}

// The first spelling of a folder wins: "docs" and "DOCS" both go into "Docs". File names are then
// compared without case, so README.TXT becomes "README (2).TXT" and readme.txt, the third of its
// kind, "readme (3).txt", each keeping its own spelling.
TEST(RestoreHostile, NamesThatDifferOnlyInCaseNeverOverwriteEachOther) {
  TempDir dir;
  writeFile(dir.path() / "a.zip", handArchive({{"top/Docs/Readme.txt", "first"}, {"top/docs/README.TXT", "second"},
                                               {"top/DOCS/readme.txt", "third"}}));
  const Outcome o = restoreUnder(dir.str("a.zip"), dir.str("t"));
  EXPECT_EQ(o.reasons(), "");
  EXPECT_EQ(everything(dir.path() / "t"),
            (std::set<std::string>{"top/", "top/Docs/", "top/Docs/Readme.txt", "top/Docs/README (2).TXT",
                                   "top/Docs/readme (3).txt"}));
  EXPECT_EQ(readFile(dir.path() / "t/top/Docs/README (2).TXT"), "second");
}

#ifndef _WIN32
// Plants one link where the archive needs a folder and one where it needs a file. The two are
// treated differently: a folder link blocks everything below it, while a file link is an ordinary
// name conflict.
TEST(RestoreHostile, LinksAlreadyInTheTargetAreNeverFollowed) {
  TempDir dir;
  fs::create_directories(dir.path() / "outside");
  writeFile(dir.path() / "outside/victim.txt", "keep me");
  fs::create_directories(dir.path() / "t/top");
  fs::create_directory_symlink(dir.path() / "outside", dir.path() / "t/top/sub");
  fs::create_symlink(dir.path() / "outside/victim.txt", dir.path() / "t/top/file.txt");
  writeFile(dir.path() / "a.zip", handArchive({{"top/sub/victim.txt", "evil"}, {"top/sub/new.txt", "evil"},
                                               {"top/file.txt", "new content"}}));
  // The three runs share one tree, so their order matters. Keep writes "file (2).txt" and leaves
  // the link, Skip leaves both, and Replace comes last because it removes the link that the other
  // two need to meet.
  for (Conflict conflict : {Conflict::Keep, Conflict::Skip, Conflict::Replace}) {
    SCOPED_TRACE(static_cast<int>(conflict));
    const Outcome o = restoreUnder(dir.str("a.zip"), dir.str("t"), conflict);
    // Holds for Replace as well: that choice covers files, and does not allow a link in a folder's
    // place to be swapped for a real folder.
    EXPECT_TRUE(o.refused("top/sub/victim.txt", "已有同名的链接或文件")) << o.reasons();
    EXPECT_TRUE(o.refused("top/sub/new.txt", "已有同名的链接或文件")) << o.reasons();
    EXPECT_EQ(everything(dir.path() / "outside"), std::set<std::string>{"victim.txt"});
    EXPECT_EQ(readFile(dir.path() / "outside/victim.txt"), "keep me");
  }
  // keep: beside the link; skip: nothing; replace: the link itself is replaced, its target untouched.
  EXPECT_EQ(readFile(dir.path() / "t/top/file (2).txt"), "new content");
  // Reading file.txt would give the new content even if it had been written through the link, so
  // the link itself must be shown to be gone.
  EXPECT_FALSE(fs::is_symlink(dir.path() / "t/top/file.txt"));
  EXPECT_EQ(readFile(dir.path() / "t/top/file.txt"), "new content");
}
#endif

TEST(RestoreHostile, MoreThanTheFreeSpaceIsRefusedBeforeAnythingIsWritten) {
  TempDir dir;
  auto huge = ZipPart{"top/huge.bin", std::string(1000, '\0'), 8};
  // Only the declared size is huge, the data being 1000 zero bytes. The refusal must thus come
  // from adding up what the directory declares, not from running out of space while writing.
  huge.size = uint64_t{1} << 50;  // a petabyte, as it declares
  writeFile(dir.path() / "a.zip", handArchive({{"top/small.txt", "small"}, huge}));
  const Outcome o = restoreUnder(dir.str("a.zip"), dir.str("t"));
  // Lack of space fails the run as a whole and not one entry. Only the start of the message is
  // compared, as the rest may differ between machines.
  EXPECT_TRUE(o.result.error.starts_with("空间不足: 需要 ")) << o.result.error;
  // small.txt would have fitted, yet not even the target folder may exist: the check comes before
  // the first change on disk.
  EXPECT_FALSE(fs::exists(dir.path() / "t"));
}

TEST(Restore, ConflictsKeepSkipOrReplaceAndIdenticalFilesAreCounted) {
  TempDir dir;
  writeFile(dir.path() / "a.zip", handArchive({{"top/same.txt", "same"}, {"top/changed.txt", "from the archive", 8},
                                               {"top/new.txt", "new"}}));
  // same.txt counts as identical under each choice and enters neither `files` nor `skipped`. Keep
  // restores "changed (2).txt" and new.txt, so 2 files. Skip restores new.txt alone and counts
  // changed.txt as skipped. Replace writes changed.txt and new.txt, again 2.
  const struct {
    Conflict conflict;
    std::string changed;    // changed.txt afterwards
    std::string beside;     // "changed (2).txt" afterwards, "" when absent
    int64_t files, skipped;
  } cases[] = {
      {Conflict::Keep, "mine", "from the archive", 2, 0},
      {Conflict::Skip, "mine", "", 1, 1},
      {Conflict::Replace, "from the archive", "", 2, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.conflict));
    // Each choice must start from the same two files. Otherwise "changed (2).txt" from the Keep
    // run would still be there for the others.
    fs::remove_all(dir.path() / "t");
    writeFile(dir.path() / "t/top/same.txt", "same");
    writeFile(dir.path() / "t/top/changed.txt", "mine");
    const Outcome o = restoreUnder(dir.str("a.zip"), dir.str("t"), c.conflict);
    EXPECT_EQ(o.reasons(), "");
    EXPECT_EQ(o.result.identical, 1);
    EXPECT_EQ(o.result.files, c.files);
    EXPECT_EQ(o.result.skipped, c.skipped);
    EXPECT_EQ(readFile(dir.path() / "t/top/changed.txt"), c.changed);
    EXPECT_EQ(fs::exists(dir.path() / "t/top/changed (2).txt") ? readFile(dir.path() / "t/top/changed (2).txt") : "", c.beside);
    EXPECT_EQ(readFile(dir.path() / "t/top/new.txt"), "new");
    // Four paths are top/, same.txt, changed.txt and new.txt; the copy kept beside makes five. A
    // forgotten temporary file would raise the count.
    EXPECT_EQ(everything(dir.path() / "t").size(), c.beside.empty() ? 4u : 5u) << "no temporary file stays";
  }
}

TEST(Restore, ACallerWithOnlyThePathGetsTheSameRestore) {
  TempDir dir;
  writeFile(dir.path() / "a.zip", handArchive({{"top/a.txt", "a"}, {"top/sub/b.txt", "b", 8}}));
  const auto read = readArchiveDirectory(dir.str("a.zip"));
  ASSERT_EQ(read.error, "");
  const RestorePlaces places = placeUnder(dir.str("t"), read.value.entries, {}, nullptr, kWindowsNameRules);
  // The empty directory argument makes restoreArchive read the directory from the path itself. The
  // places come from a directory read earlier, and must still fit the entries it finds.
  const RestoreResult r = restoreArchive({dir.str("a.zip"), places.items, Conflict::Keep, kWindowsNameRules}, {});
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.files, 2);
  EXPECT_EQ(readFile(dir.path() / "t/top/sub/b.txt"), "b");
  // The same call on a path that does not exist shows that a failed read comes back as an error in
  // the result and not as an exception.
  const RestoreResult missing = restoreArchive({dir.str("missing.zip"), places.items, Conflict::Keep, kWindowsNameRules}, {});
  EXPECT_TRUE(missing.error.starts_with("无法读取备份文件: ")) << missing.error;
}

TEST(Restore, CancelRemovesTheFilesBeingWrittenAndKeepsTheFinishedOnes) {
  TempDir dir;
  writeFile(dir.path() / "a.zip", handArchive({{"top/first.txt", "done"}, {"top/big.bin", std::string(3 << 20, 'b'), 8},
                                               {"top/other.bin", std::string(3 << 20, 'o'), 8}, {"top/last.txt", "last"}}));
  const auto read = readArchiveDirectory(dir.str("a.zip"));
  ASSERT_EQ(read.error, "");
  // One worker gives a fixed order of events, four let several files be under way when the run is
  // cancelled. The same final tree is demanded of both.
  for (unsigned workers : {1u, 4u}) {
    SCOPED_TRACE(workers);
    fs::remove_all(dir.path() / "t");
    const RestorePlaces places = placeUnder(dir.str("t"), read.value.entries, {}, nullptr, kWindowsNameRules);
    // Shared by the two hooks: report stores the progress and cancelled decides from it. It starts
    // at 0 for each worker count because each run counts its bytes afresh.
    int64_t seen = 0;
    RestoreHooks hooks;
    hooks.report = [&](const RunStatus& s) {
      EXPECT_GE(s.bytesDone, seen) << "progress only grows";
      seen = s.bytesDone;
    };
    // Turns true once more than 1,048,576 bytes are reported. With one worker first.txt adds only
    // 4 bytes, so the limit is passed inside the 3,145,728 bytes of big.bin, with first.txt
    // already finished.
    hooks.cancelled = [&] { return seen > (1 << 20); };
    const RestoreResult r = restoreArchive({dir.str("a.zip"), places.items, Conflict::Keep, kWindowsNameRules, workers},
                                           read.value, hooks);
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(r.error, "恢复已取消");
    // The differences that timing allows are evened out in this copy of the listing, so that one
    // strict comparison at the end serves both worker counts.
    auto left = everything(dir.path() / "t");
    // One worker stops in the middle of big.bin; with more, the small last file may be done first.
    if (workers > 1 && left.erase("top/last.txt")) {
      EXPECT_EQ(readFile(dir.path() / "t/top/last.txt"), "last");
    }
    // With more workers a slow machine may stop first.txt's worker before it ends: then it is absent.
    if (workers > 1 && !left.count("top/first.txt")) left.insert("top/first.txt");
    else EXPECT_EQ(readFile(dir.path() / "t/top/first.txt"), "done");
    EXPECT_EQ(left, (std::set<std::string>{"top/", "top/first.txt"})) << "no half-written or temporary file";
  }
}

// The expected values follow one pattern: keep the lowest nine bits, remove those in the mask, and
// for a folder add 0700 last. So 040555 with mask 0777 first becomes 0 and then 0700. An entry
// without a mode starts from 0666 as a file and from 0777 as a folder.
TEST(RestoreModes, TheEntrysPermissionBitsWithinTheMaskWithoutSpecialBits) {
  const std::optional<uint32_t> none;
  const struct {
    std::optional<uint32_t> mode;
    bool folder;
    uint32_t mask;
    uint32_t expected;
  } cases[] = {
      {0100600, false, 022, 0600},  // a private file stays private
      {0100755, false, 022, 0755},  // an executable stays executable
      {0100777, false, 022, 0755},  // never wider than the mask lets through
      {0100666, false, 077, 0600},
      {0104755, false, 022, 0755},  // set-user-ID dropped
      {0102755, false, 0, 0755},    // set-group-ID dropped
      {0101777, false, 0, 0777},    // sticky dropped
      {0100000, false, 022, 0},
      {040700, true, 022, 0700},
      {040755, true, 077, 0700},
      {040500, true, 022, 0700},    // the owner keeps rwx to write into it
      {043775, true, 002, 0775},
      {040555, true, 0777, 0700},
      {none, false, 022, 0644},     // no Unix bits: as a new file
      {none, false, 077, 0600},
      {none, true, 022, 0755},
      {none, true, 0777, 0700},
  };
  for (const auto& c : cases) {
    // The trace prints numbers in decimal, so mode 0100600 appears as 33152 and mask 022 as 18. An
    // absent mode shows as 0.
    SCOPED_TRACE(std::to_string(c.mode.value_or(0)) + (c.folder ? " folder" : " file") + " mask " + std::to_string(c.mask));
    EXPECT_EQ(restoredMode(c.mode, c.folder, c.mask), c.expected);
  }
}

#ifndef _WIN32
TEST(RestoreModes, RestoredFilesAndFoldersGetTheirEntrysBits) {
  TempDir dir;
  // The private folder's entry after its file, as some tools write them.
  writeFile(dir.path() / "a.zip", handArchive({unixPart("top/", "", 040755), unixPart("top/private/key", "secret", 0100600),
                                               unixPart("top/private/", "", 040700), unixPart("top/run.sh", "#!/bin/sh", 0100755),
                                               unixPart("top/suid", "x", 0104755), unixPart("top/ro/", "", 040500),
                                               unixPart("top/ro/f", "y", 0100444), {"top/plain.txt", "dos"}}));
  // The masks act on what the entry holds: 0444 under 077 gives 0400, and 0755 gives 0700. The
  // folder "ro" asks for 0500 but gets 0700, without which its file f could not be created in it.
  // plain.txt has no Unix bits and comes out like a new file.
  const struct {
    mode_t mask;
    std::map<std::string, mode_t> modes;
  } cases[] = {
      {022, {{"top", 0755}, {"top/private", 0700}, {"top/private/key", 0600}, {"top/run.sh", 0755},
             {"top/suid", 0755}, {"top/ro", 0700}, {"top/ro/f", 0444}, {"top/plain.txt", 0644}}},
      {077, {{"top", 0700}, {"top/private", 0700}, {"top/private/key", 0600}, {"top/run.sh", 0700},
             {"top/suid", 0700}, {"top/ro", 0700}, {"top/ro/f", 0400}, {"top/plain.txt", 0600}}},
  };
  // umask() can only be read by setting it, so this call also fetches the old value. The mask
  // belongs to the whole process and is put back after the loop for the tests that follow.
  const mode_t before = ::umask(022);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask);
    ::umask(c.mask);
    fs::remove_all(dir.path() / "t");
    const Outcome o = restoreUnder(dir.str("a.zip"), dir.str("t"));
    EXPECT_EQ(o.reasons(), "");
    for (const auto& [name, mode] : c.modes) {
      struct stat st {};
      ASSERT_EQ(::lstat((dir.path() / "t" / name).c_str(), &st), 0) << name;
      // Masking with 07777 drops the file type but keeps the set-ID and sticky bits, so a
      // set-user-ID bit surviving on top/suid would fail the comparison.
      EXPECT_EQ(st.st_mode & 07777, mode) << name;
    }
  }
  ::umask(before);
}
#endif

#ifndef _WIN32
// A file above 4 GiB (sparse, so the test needs no such disk space) backed up and restored:
// the same bytes, the same time, and still sparse.
TEST(RestoreRoundTrip, AFileAboveFourGiB) {
  Machine m;
  const fs::path big = m / "data/大文件.bin";
  // 4,294,971,409 bytes, which no longer fits in 32 bits, so sizes cut to 32 bits would come out
  // as 4113. The odd tail also makes the last block a partial one.
  const uint64_t size = (uint64_t{1} << 32) + 4096 + 17;
  writeFile(big, "start");
  {
    // Opening for both reading and writing keeps the existing content but needs the file to exist,
    // which is why "start" is written first.
    std::fstream f(big, std::ios::in | std::ios::out | std::ios::binary);
    // Writing three bytes at size - 3 makes the file exactly `size` long and leaves a hole between
    // "start" and "end".
    f.seekp(static_cast<std::streamoff>(size - 3));
    f.write("end", 3);
  }
  // A time 400 days back cannot be mistaken for the moment of the backup or of the restore, so an
  // unset time would show.
  fs::last_write_time(big, fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
  App app;
  ASSERT_EQ(app.AddCustomPath(big.string()), "");  // a file item of its own has no size limit
  const RunStatus backup = app.backupTo(m.str("out"));
  ASSERT_EQ(backup.progress.Error, "");
  ASSERT_TRUE(backup.leftOut.empty());
  const Outcome o = restoreUnder(backup.archivePath, m.str("back"));
  ASSERT_EQ(o.reasons(), "");
  ASSERT_EQ(o.result.error, "");
  // The file was added as an item of its own, and the item's folder bears the same name as the
  // file in it.
  const fs::path back = m / "back/大文件.bin/大文件.bin";
  ASSERT_EQ(fs::file_size(back), size);
  EXPECT_EQ(plat::statPath(back.string()).modified, plat::statPath(big.string()).modified);
  std::ifstream a(big, std::ios::binary), b(back, std::ios::binary);
  std::vector<char> x(1 << 20), y(1 << 20);
  // Compares in blocks of 1 MiB to keep memory small: 4096 full blocks, then one of 4113 bytes.
  // That last short read sets the end-of-file state, but `done` equals `size` by then and the loop
  // ends.
  for (uint64_t done = 0; done < size;) {
    a.read(x.data(), static_cast<std::streamsize>(x.size()));
    b.read(y.data(), static_cast<std::streamsize>(y.size()));
    ASSERT_EQ(a.gcount(), b.gcount());
    ASSERT_TRUE(std::equal(x.begin(), x.begin() + a.gcount(), y.begin())) << "differs in the MiB at " << done;
    done += static_cast<uint64_t>(a.gcount());
  }
  struct stat st {};
  ASSERT_EQ(::stat(back.c_str(), &st), 0);
  // st_blocks counts units of 512 bytes actually allocated. Under 64 MiB for a file above 4 GiB
  // means the zeros were skipped and not written out.
  EXPECT_LT(static_cast<uint64_t>(st.st_blocks) * 512, uint64_t{64} << 20) << "the restored file stays sparse";
}
#endif
