// Faults a real disk shows, through the real run: archives damaged after writing, sources
// and destinations that change under the run, odd names and broken browser stores.
// POSIX only: the faults are made with the system's own semantics (open files unlinked,
// permission bits, names that are not UTF-8).
#ifndef _WIN32
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "core/app.h"
#include "page/bridge.h"
#include "page/records_json.h"
#include "platform/platform.h"
#include "test_support.h"

namespace {

// The same seed gives the same bytes in every run, so a failure can be repeated. Such bytes hardly
// compress, which keeps the archives about as large as their sources.
std::string randomBytes(std::size_t size, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::string s(size, '\0');
  for (auto& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

// Runs `act` once, on the first progress record for which `when` holds.
void actOnce(App& app, std::function<bool(const BackupProgress&)> when, std::function<void()> act) {
  // The listener outlives this function and holds copies of what it captures, so the flag lives on
  // the heap and is shared by all copies.
  auto done = std::make_shared<bool>(false);
  app.setProgressListener([=](const BackupProgress& p) {
    // Once the flag is set, `when` is no longer asked. The flag goes up before `act` runs, so a
    // progress record raised from within `act` could not start it again.
    if (!*done && when(p)) {
      *done = true;
      // This runs inside the progress report, so the run stands still until the change to the disk
      // is complete.
      act();
    }
  });
}

// Finds the temporary archive by its extension, since its full name is not known to the tests.
// When there is none the test is marked as failed but goes on with an empty path.
fs::path partFileIn(const fs::path& dest) {
  for (const auto& e : fs::directory_iterator(dest)) {
    if (e.path().extension() == ".part") return e.path();
  }
  ADD_FAILURE() << "no temporary archive in " << dest;
  return {};
}

// A disk that loses or changes bytes after the writer has finished: when the check of
// the written archive begins, the temporary archive is damaged behind the run's back.
TEST(FaultsAfterWriting, DamagedArchiveIsReportedAndNothingIsKept) {
  // The 30000 random bytes of noise.bin keep the archive well over 8192 bytes, so the dropped
  // block lies inside it. Cutting 100 bytes takes away the end record, which a ZIP reader needs to
  // find the entries.
  const struct {
    const char* what;
    std::function<void(std::string&)> damage;
  } cases[] = {
      {"one flipped byte", [](std::string& b) { b[b.size() / 2] ^= 0x10; }},
      {"a dropped block", [](std::string& b) { b.erase(4096, 4096); }},
      {"a cut file", [](std::string& b) { b.resize(b.size() - 100); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m;
    writeFile(m / "src/noise.bin", randomBytes(30000, 1));
    writeFile(m / "src/text.txt", std::string(50000, 't'));
    const fs::path dest = m / "out";
    // An archive with the current stamp is already there, so the run may want the very same name.
    // It must neither overwrite that file nor remove it when cleaning up after the failure.
    const std::vector<std::string> earlier = {"Vostrelan_" + plat::localStamp() + ".zip"};
    writeFile(dest / earlier[0], "the earlier archive");
    App app;
    ASSERT_EQ(app.AddCustomPath(m.str("src")), "");
    // This text is reported when writing is over and reading back has not begun, the one moment
    // when damage can be seen only by the check.
    actOnce(app, [](const BackupProgress& p) { return p.Current == "校验中..."; }, [&] {
      const fs::path part = partFileIn(dest);
      std::string bytes = readFile(part);
      c.damage(bytes);
      writeFile(part, bytes);
    });
    const BackupProgress p = app.StartBackup(dest.string());
    EXPECT_TRUE(p.Error.starts_with("备份校验失败: ")) << p.Error;
    EXPECT_TRUE(p.Finished);
    // A failed check takes the progress back to 0 and clears the current text, while Finished
    // still tells the page that the run is over.
    EXPECT_EQ(p.Percent, 0);
    EXPECT_EQ(p.Current, "");
    EXPECT_EQ(listTree(dest), earlier) << "the damaged archive is removed";
    EXPECT_EQ(readFile(dest / earlier[0]), "the earlier archive");
    EXPECT_TRUE(listTree(m / "tmp").empty());
  }
}

// Damage that stays self-consistent (a time, an attribute, an offset that every record
// agrees on) is found by holding each record against what the writer meant. One flipped
// byte at every position of a small archive, each in a run of its own: every one in a header
// or end record is caught; one in compressed data is caught or leaves the content as it was.
TEST(FaultsAfterWriting, EveryFlippedByteOfEveryRecordIsCaught) {
  // All the runs share this machine and its sources. Only the destination is cleared between them,
  // so names, sizes and times stay equal and a position in the reference archive means the same
  // byte in every later one.
  Machine m;
  writeFile(m / "src/a.txt", std::string(200, 'a'));
  writeFile(m / "src/sub/b.bin", randomBytes(300, 3));
  fs::last_write_time(m / "src/a.txt", fs::file_time_type::clock::now() - std::chrono::hours(30));
  // Makes one full backup with a fresh App and hands the bytes of its temporary archive to
  // `damage` just before the check. The status is returned instead of asserted on, because most
  // callers expect an error.
  const auto run = [&](std::function<void(std::string&)> damage) {
    fs::remove_all(m / "out");
    App app;
    EXPECT_EQ(app.AddCustomPath(m.str("src")), "");
    actOnce(app, [](const BackupProgress& p) { return p.Current == "校验中..."; }, [&] {
      const fs::path part = partFileIn(m / "out");
      std::string bytes = readFile(part);
      damage(bytes);
      writeFile(part, bytes);
    });
    return app.backupTo(m.str("out"));
  };
  std::string reference;
  // This damage only copies the bytes out. The file is rewritten unchanged, so an error here would
  // mean that the method itself upsets the check.
  const RunStatus clean = run([&](std::string& bytes) { reference = bytes; });
  ASSERT_EQ(clean.progress.Error, "");
  const auto entries = readZip(clean.archivePath);
  // The entries are a.txt, the folder sub/ and sub/b.bin. The folder matters below, as it has no
  // data descriptor.
  ASSERT_EQ(entries.size(), 3u);
  // Each byte's class, from where the records lie.
  std::vector<std::string> classOf(reference.size(), "end records");
  uint64_t directory = reference.size();
  for (const auto& e : entries) {
    // A local header has 30 fixed bytes before the name and the extra field. For a nine-byte name
    // without extra data the content would start 39 bytes after the entry's offset.
    const uint64_t header = 30 + e.name.size() + e.extra.size();
    const bool file = e.name.back() != '/';
    for (uint64_t i = 0; i < header; ++i) classOf[e.offset + i] = "local header";
    for (uint64_t i = 0; i < e.compressedSize; ++i) classOf[e.offset + header + i] = "data";
    // The descriptor after a file's data is 16 bytes: signature, CRC and two sizes of four bytes
    // each. Folder entries, whose names end in "/", have none.
    for (uint64_t i = 0; file && i < 16; ++i) classOf[e.offset + header + e.compressedSize + i] = "descriptor";
  }
  // The search for the end record's signature runs from the back, since the same four bytes could
  // also turn up in compressed data.
  const std::size_t end = reference.rfind(std::string("PK\x05\x06", 4));
  // The start of the central directory is found by counting back from its end: 46 fixed bytes for
  // each entry, 138 for three, then each name and extra field. This holds only while entries have
  // no comments and nothing lies between the directory and the end record.
  directory = end - (entries.size() * 46);
  for (const auto& e : entries) directory -= e.name.size() + e.extra.size();
  for (std::size_t i = directory; i < end; ++i) classOf[i] = "central header";

  std::map<std::string, std::pair<int, int>> caught;  // class: caught, positions
  for (std::size_t at = 0; at < reference.size(); ++at) {
    // Only the lowest bit changes, the smallest damage a byte can have; a time or an attribute
    // altered this way still looks plausible.
    const RunStatus r = run([at](std::string& bytes) { bytes[at] ^= 0x01; });
    // Both names refer into the map, so the increments below are stored there.
    auto& [found, all] = caught[classOf[at]];
    ++all;
    if (r.progress.Error.starts_with("备份校验失败: ")) {
      ++found;
      EXPECT_TRUE(listTree(m / "out").empty()) << "the damaged archive is removed, byte " << at;
    } else if (classOf[at] == "data") {
      EXPECT_EQ(readFile(r.archivePath), reference) << "a harmless flip leaves the archive as meant, byte " << at;
      ++found;
    } else {
      ADD_FAILURE() << classOf[at] << " byte " << at << " flipped and not caught: " << r.progress.Error;
    }
  }
  // The count of positions is checked first: if the layout above were worked out wrongly and a
  // class came out empty, 0 caught of 0 would otherwise pass.
  for (const char* c : {"local header", "data", "descriptor", "central header", "end records"}) {
    EXPECT_GT(caught[c].second, 0) << c;
    EXPECT_EQ(caught[c].first, caught[c].second) << c;
  }
  EXPECT_TRUE(listTree(m / "tmp").empty());
}

// ---- Sources and destinations that change under the run --------------------

TEST(FaultsWhileReading, SourceFileThatChangesGivesAConsistentEntryAndTheRunGoesOn) {
  // At 2 MiB the file is read in several steps, so the change can fall in the middle of reading
  // it.
  const std::string original = randomBytes(2 << 20, 2);
  const struct {
    const char* what;
    std::function<void(const fs::path&)> change;
    // Growth must appear in full, as reading goes on to the end of the file it finds and not to
    // the size seen at the start. For a shrunk file how far reading had got is not fixed, so any
    // beginning of the original from 300000 bytes up to just short of the whole will do.
    std::function<bool(const std::string&)> fits;  // the entry's content
  } cases[] = {
      {"grows", [](const fs::path& f) { std::ofstream(f, std::ios::app) << std::string(100000, 'g'); },
       [&](const std::string& c) { return c == original + std::string(100000, 'g'); }},
      {"shrinks", [](const fs::path& f) { fs::resize_file(f, 300000); },
       [&](const std::string& c) { return original.starts_with(c) && c.size() >= 300000 && c.size() < original.size(); }},
      {"is replaced", [](const fs::path& f) {
         // The rename moves the name to a new file and leaves the old one untouched. A reader that
         // already has the old file open goes on reading it, so the entry must hold the original
         // content.
         writeFile(f.string() + ".new", "the new file");
         fs::rename(f.string() + ".new", f);
       },
       [&](const std::string& c) { return c == original; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m;
    writeFile(m / "big.bin", original);
    writeFile(m / "after.txt", "after");
    App app;
    ASSERT_EQ(app.AddCustomPath(m.str("big.bin")), "");
    ASSERT_EQ(app.AddCustomPath(m.str("after.txt")), "");
    // The growing file supplies more bytes than were counted beforehand; the highest percentage
    // seen shows that progress still stops at 100.
    int64_t highest = 0;
    auto changed = std::make_shared<bool>(false);
    app.setProgressListener([&, changed](const BackupProgress& p) {
      highest = std::max(highest, p.Percent);
      // At 20% within the first item the file is already open and partly read. An earlier change
      // could simply be taken as the file's normal state.
      if (!*changed && p.Current == "[1/2] big.bin" && p.Percent >= 20) {
        *changed = true;
        c.change(m / "big.bin");
      }
    });
    ASSERT_EQ(app.StartBackup(m.str("out")).Error, "");
    // Without this, a trigger that never fired would leave the source unchanged and the replaced
    // case would pass for nothing.
    EXPECT_TRUE(*changed);
    EXPECT_LE(highest, 100);
    const auto entries = readZip(m / "out" / listTree(m / "out").at(0));  // checks data, CRC and sizes
    // Entries come in the order in which the paths were added, so the second one shows that the
    // run went on past the changed file.
    ASSERT_EQ(entryNames(entries), (std::vector<std::string>{"big.bin/big.bin", "after.txt/after.txt"}));
    EXPECT_TRUE(c.fits(entries[0].content)) << entries[0].content.size() << " bytes";
    EXPECT_EQ(entries[1].content, "after");
  }
}

TEST(FaultsWhileWriting, DestinationRemovedDuringTheRunLeavesNothing) {
  Machine m;
  writeFile(m / "src/data.bin", randomBytes(300000, 3));
  App app;
  ASSERT_EQ(app.AddCustomPath(m.str("src")), "");
  const fs::path dest = m / "out";
  // Removing the folder unlinks the temporary archive while it is open. Writes to an unlinked open
  // file still succeed on POSIX, which is why no write error is expected here.
  actOnce(app, [](const BackupProgress& p) { return p.Current == "[1/1] src"; }, [&] { fs::remove_all(dest); });
  const BackupProgress p = app.StartBackup(dest.string());
  // The archive went with its folder: the check finds nothing to read.
  EXPECT_TRUE(p.Error.starts_with("备份校验失败: open " + dest.string() + "/Vostrelan_")) << p.Error;
  EXPECT_TRUE(p.Finished);
  // The run must not create the folder again on its way out.
  EXPECT_FALSE(fs::exists(dest));
  EXPECT_TRUE(listTree(m / "tmp").empty());
}

// The rename into a folder made read-only fails and is reported. The temporary file cannot
// be removed from such a folder either; no archive appears under the final name.
TEST(FaultsWhileWriting, DestinationMadeReadOnlyDuringTheRunIsReported) {
  // Permission bits do not stop root, so the fault below shows itself only to an ordinary user.
  if (ranUnprivileged()) return;
  Machine m;
  writeFile(m / "src/data.bin", randomBytes(300000, 4));
  App app;
  ASSERT_EQ(app.AddCustomPath(m.str("src")), "");
  const fs::path dest = m / "out";
  // Without the write bit no name in the folder can be created, renamed or removed, but a file
  // already open can still be written. The run therefore gets as far as the rename.
  actOnce(app, [](const BackupProgress& p) { return p.Current == "[1/1] src"; },
          [&] { fs::permissions(dest, fs::perms::owner_read | fs::perms::owner_exec); });
  const BackupProgress p = app.StartBackup(dest.string());
  // Write permission comes back before anything else is checked, since nothing could be cleared
  // out of the folder without it.
  fs::permissions(dest, fs::perms::owner_all);
  EXPECT_TRUE(p.Error.starts_with("无法写入ZIP文件: rename " + dest.string() + "/Vostrelan_")) << p.Error;
  EXPECT_TRUE(p.Error.ends_with(": Permission denied")) << p.Error;
  EXPECT_TRUE(p.Finished);
  for (const auto& name : listTree(dest)) EXPECT_FALSE(name.ends_with(".zip")) << name;
  EXPECT_TRUE(listTree(m / "tmp").empty());
}

// ---- Names ------------------------------------------------------------------

TEST(FaultsInNames, NamesThatAreNotUtf8KeepTheirBytesWithoutTheUtf8Flag) {
  Machine m;
  // FF never occurs in UTF-8, and C0 AF is an overlong form of "/". A lenient decoder would turn
  // that folder name into a path separator, so the bytes must pass through undecoded.
  const std::string notUtf8[] = {"bad\xFF.txt", "gbk\xC4\xE3\xBA\xC3.txt", "\xC0\xAF"};
  writeFile(m / "src/ok-中.txt", "utf-8");
  // On POSIX a path built from a string keeps its bytes as they are, so these names reach the disk
  // unconverted.
  writeFile(m.dir.path() / "src" / notUtf8[0], "ff");
  writeFile(m.dir.path() / "src" / notUtf8[1], "gbk");
  writeFile(m.dir.path() / "src" / notUtf8[2] / "inner.txt", "inner");
  App app;
  ASSERT_EQ(app.AddCustomPath(m.str("src")), "");
  // The contents are 5 + 2 + 3 + 5 bytes, so files with odd names, and those below an odd folder,
  // are counted too.
  EXPECT_EQ(app.GetCustomPaths().at(0).Size, "15 B");
  ASSERT_EQ(app.StartBackup(m.str("out")).Error, "");
  const auto entries = readZip(m / "out" / listTree(m / "out").at(0));
  // Names are ordered as unsigned bytes, which puts C0 after "o", and a folder comes before what
  // it holds. The last row has no flag although inner.txt is plain ASCII: the flag covers the
  // whole path, odd folder included.
  const struct {
    std::string name, content;
    bool utf8;
  } expected[] = {
      {"src/" + notUtf8[0], "ff", false},
      {"src/" + notUtf8[1], "gbk", false},
      {"src/ok-中.txt", "utf-8", true},
      {"src/" + notUtf8[2] + "/", "", false},
      {"src/" + notUtf8[2] + "/inner.txt", "inner", false},
  };
  ASSERT_EQ(entries.size(), std::size(expected));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].name, expected[i].name);
    EXPECT_EQ(entries[i].content, expected[i].content);
    // Bit 11 of a ZIP entry's flags declares the name to be UTF-8.
    EXPECT_EQ((entries[i].flags & 0x800) != 0, expected[i].utf8) << expected[i].name;
  }
}

// ---- Broken browser stores ----------------------------------------------------

void sql(sqlite3* db, const std::string& statement) {
  char* message = nullptr;
  // A failed ASSERT leaves only this helper. The test is marked as failed, but the caller goes on
  // to its next statement.
  ASSERT_EQ(sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &message), SQLITE_OK) << message;
}

// A places.sqlite with `links` links spread over many pages.
void makePlaces(const fs::path& path, int links) {
  fs::create_directories(path.parent_path());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // The columns Firefox's own tables have that the export reads, with its root and menu folders.
  sql(db, "PRAGMA page_size=1024; CREATE TABLE moz_places (id INTEGER PRIMARY KEY, url TEXT);"
          "CREATE TABLE moz_bookmarks (id INTEGER PRIMARY KEY, type INTEGER, fk INTEGER, parent INTEGER,"
          " position INTEGER, title TEXT, guid TEXT);"
          "INSERT INTO moz_bookmarks VALUES (1000001, 2, NULL, 0, 0, '', 'root________'),"
          " (1000002, 2, NULL, 1000001, 0, 'menu', 'menu________');");
  // One transaction around all the inserts spares a commit to disk for each of them.
  sql(db, "BEGIN");
  // A link and its address share the same id, and fk joins them. The folders start at 1000001 so
  // that link numbers cannot run into them.
  for (int i = 1; i <= links; ++i) {
    // The padding in each address helps the rows fill many of the 1024-byte pages, so cutting the
    // file in half takes away real content and not just slack.
    sql(db, "INSERT INTO moz_places VALUES (" + std::to_string(i) + ", 'http://host/" + std::string(40, 'p') +
                std::to_string(i) + "');"
                "INSERT INTO moz_bookmarks VALUES (" + std::to_string(i) + ", 1, " + std::to_string(i) +
                ", 1000002, " + std::to_string(i) + ", 'link', 'g" + std::to_string(i) + "');");
  }
  sql(db, "COMMIT");
  sqlite3_close(db);
}

TEST(FaultsInBrowserStores, BrokenPlacesDatabasesAreFoundAndNamedInTheRun) {
  constexpr int kLinks = 300;
  // Where a row's sets hold two values, both outcomes are allowed: half a database may or may not
  // still be readable. SQLite's file header is exactly 100 bytes, so that cut leaves a header and
  // no content. A file of 0 bytes opens as a valid database without tables, so it fails only when
  // the tables are asked for.
  const struct {
    const char* what;
    std::function<void(const fs::path&)> spoil;
    std::set<int64_t> counts;  // what GetBrowsers may show
    std::set<bool> exported;   // whether the archive may hold the export
  } cases[] = {
      {"sound", [](const fs::path&) {}, {kLinks}, {true}},
      {"cut to half", [](const fs::path& f) { fs::resize_file(f, fs::file_size(f) / 2); }, {0, kLinks}, {false, true}},
      {"cut to 100 bytes", [](const fs::path& f) { fs::resize_file(f, 100); }, {0}, {false}},
      {"empty", [](const fs::path& f) { fs::resize_file(f, 0); }, {0}, {false}},
      {"random bytes", [](const fs::path& f) { writeFile(f, randomBytes(65536, 5)); }, {0}, {false}},
      {"random bytes after a sound header", [](const fs::path& f) {
         // The first 100 bytes stay, so the file is still recognised as a database, and noise of
         // exactly the remaining length keeps the file's size in step with the header.
         std::string bytes = readFile(f);
         const std::string noise = randomBytes(bytes.size() - 100, 6);
         bytes.replace(100, noise.size(), noise);
         writeFile(f, bytes);
       }, {0}, {false}},
      {"another schema", [](const fs::path& f) {
         // The new file is a sound database that lacks Firefox's tables, so it opens without
         // complaint and the failure comes from the query.
         fs::remove(f);
         sqlite3* db = nullptr;
         ASSERT_EQ(sqlite3_open(f.c_str(), &db), SQLITE_OK);
         sql(db, "CREATE TABLE bookmarks (id INTEGER PRIMARY KEY, url TEXT); INSERT INTO bookmarks VALUES (1, 'u');");
         sqlite3_close(db);
       }, {0}, {false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m;
    const fs::path places = m / "roaming/Mozilla/Firefox/Profiles/x.default/places.sqlite";
    makePlaces(places, kLinks);
    c.spoil(places);
    App app;
    // Firefox is the third browser in the list; a change to that order has to be followed here.
    const BrowserInfo firefox = app.GetBrowsers().at(2);
    // Found depends on the profile being there, not on its database being readable.
    EXPECT_TRUE(firefox.Found);
    EXPECT_TRUE(c.counts.count(firefox.BookmarkCount)) << firefox.BookmarkCount;
    const RunStatus run = app.backupTo(m.str("out"));
    // A browser store that cannot be read does not fail the backup; it is reported through leftOut
    // instead.
    ASSERT_EQ(run.progress.Error, "");
    // A profile that cannot be read whole is named with its reason, never passed over.
    const auto entries = readZip(m / "out" / listTree(m / "out").at(0));
    // Nothing else has been added to this run, so an archive without entries means that the
    // bookmarks were not exported.
    EXPECT_TRUE(c.exported.count(!entries.empty()));
    if (entries.empty()) {
      ASSERT_EQ(run.leftOut.size(), 1u);
      EXPECT_EQ(run.leftOut[0].Path, places.string());
      EXPECT_TRUE(run.leftOut[0].Reason.starts_with("无法读取书签: x.default: ")) << run.leftOut[0].Reason;
    } else {
      EXPECT_EQ(entryNames(entries), std::vector<std::string>{"Firefox 书签/Firefox_bookmarks.html"});
      EXPECT_TRUE(run.leftOut.empty());
    }
    EXPECT_TRUE(listTree(m / "tmp").empty()) << "every snapshot is removed";
  }
}

TEST(FaultsInBrowserStores, PlacesLockedByARunningBrowserAreCountedFromTheSnapshot) {
  Machine m;
  const fs::path places = m / "roaming/Mozilla/Firefox/Profiles/x.default/places.sqlite";
  makePlaces(places, 300);
  // A rollback journal and a write transaction held open, as a browser in the middle of a change.
  sqlite3* browser = nullptr;
  ASSERT_EQ(sqlite3_open(places.c_str(), &browser), SQLITE_OK);
  // The tiny cache pushes changed pages into the database file before any commit, while the
  // journal keeps the old ones. A plain copy of the file alone could therefore show a half-made
  // change.
  sql(browser, "PRAGMA locking_mode=EXCLUSIVE; PRAGMA cache_size=1; BEGIN EXCLUSIVE;"
               "DELETE FROM moz_bookmarks WHERE id > 10;");
  App app;
  const BrowserInfo firefox = app.GetBrowsers().at(2);
  EXPECT_TRUE(firefox.Found);
  // Either the pending change is undone in the snapshot, giving 300, or the store cannot be read,
  // giving 0. The deletion spares ids 1 to 10, so a count of 10 would mean that uncommitted data
  // had been taken for real.
  EXPECT_TRUE(firefox.BookmarkCount == 300 || firefox.BookmarkCount == 0) << firefox.BookmarkCount;
  EXPECT_EQ(app.StartBackup(m.str("out")).Error, "");
  // Closing without a commit drops the deletion. It comes after the backup so that the lock is
  // held all through it.
  sqlite3_close(browser);
  EXPECT_TRUE(listTree(m / "tmp").empty());
}

// ---- Calls while a backup runs --------------------------------------------------

// The run is held inside its progress report until every call is answered: none of them
// may wait for the run.
TEST(FaultsUnderLoad, TwoHundredOverlappingCallsAreAnsweredWhileABackupRuns) {
  Machine m;
  writeFile(m / "profile/Desktop/d.txt", "desk");
  writeFile(m / "src/data.bin", randomBytes(1 << 20, 7));
  App app;
  app.GetCommonDirs();
  ASSERT_EQ(app.AddCustomPath(m.str("src")), "");
  std::mutex mutex;
  std::condition_variable changed;
  bool running = false, released = false;
  int answered = 0;
  // The first record wakes the test and then waits. Waiting gives up the mutex, which the callers
  // need for counting their answers. Once `released` is set, later records pass straight through,
  // and the time limit lets the run end even if that never happens.
  app.setProgressListener([&](const BackupProgress&) {
    std::unique_lock lock(mutex);
    running = true;
    changed.notify_all();
    changed.wait_for(lock, std::chrono::seconds(120), [&] { return released; });
  });
  BridgeAnswer backup;
  // The backup thread writes its answer here, so it may be read only after the join.
  std::thread run([&] { backup = dispatchCall(app, "StartBackup", Json::array({m.str("out")}).dump()); });
  {
    std::unique_lock lock(mutex);
    // No caller starts before the run is inside its report, so every call overlaps the backup.
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return running; }));
  }

  const std::string custom = Json::array({"custom", m.str("src"), true}).dump();
  // Refusals are part of the mix: a path that does not exist, one that is already added, and a
  // StartBackup whose argument is a number. Removing number 99 is answered as a success although
  // only one path was added.
  const struct {
    std::string method, args;
    bool ok;
  } calls[] = {
      {"GetCustomPaths", "[]", true},          {"GetBrowsers", "[]", true},
      {"GetCommonDirs", "[]", true},           {"GetDrives", "[]", true},
      {"PickFile", "[]", true},                {"RemoveCustomPath", "[99]", true},
      {"AddCustomPath", "[\"/no/such\"]", false}, {"AddCustomPath", Json::array({m.str("src")}).dump(), false},
      {"StartBackup", "[1]", false},           {"setSelected", custom, true},
  };
  // The vector has its full size before the threads start, so each writes to elements of its own
  // and needs no lock for them.
  std::vector<BridgeAnswer> answers(200);
  std::vector<std::thread> callers;
  for (int t = 0; t < 8; ++t) {
    callers.emplace_back([&, t] {
      // Thread t takes places t, t + 8, t + 16 and so on, 25 of the 200 each. Ten kinds of call
      // over 200 places make 20 of each.
      for (std::size_t i = t; i < answers.size(); i += 8) {
        const auto& c = calls[i % std::size(calls)];
        answers[i] = c.method == "setSelected" ? dispatchSelection(app, c.args) : dispatchCall(app, c.method, c.args);
        // The lock covers only the counting. Held during the call, it would make the callers take
        // turns and nothing would overlap.
        std::lock_guard lock(mutex);
        ++answered;
        changed.notify_all();
      }
    });
  }
  {
    std::unique_lock lock(mutex);
    // This is an EXPECT so that the lines after it run even on a timeout: without `released` the
    // backup would stay in its report and the joins below would wait for it.
    EXPECT_TRUE(changed.wait_for(lock, std::chrono::seconds(60), [&] { return answered == 200; }))
        << answered << " of 200 answered while the run waited";
    released = true;
    changed.notify_all();
  }
  for (auto& t : callers) t.join();
  run.join();
  for (std::size_t i = 0; i < answers.size(); ++i) {
    const auto& c = calls[i % std::size(calls)];
    EXPECT_EQ(answers[i].ok, c.ok) << c.method << ": " << answers[i].json;
    // With exceptions turned off, malformed text gives a discarded value. Refused calls are held
    // to this as well, so even an error must be answered in valid JSON.
    EXPECT_FALSE(Json::parse(answers[i].json, nullptr, false).is_discarded()) << answers[i].json;
  }
  EXPECT_TRUE(backup.ok);
  // The backup itself must come through the calls unharmed; setSelected only ever sets its source
  // to true, so the source stays chosen.
  EXPECT_EQ(Json::parse(backup.json).at("error"), "");
}

}  // namespace
#endif
