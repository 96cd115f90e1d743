// Repeat runs: unchanged files taken over from the destination's newest archive, byte for byte
// what a full run writes; everything else, and anything damaged, compressed from its source.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <map>

#include "core/app.h"
#include "core/archive_reader.h"
#include "page/manifest_json.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;

// Text that compresses, long enough for several of the writer's Deflate blocks.
std::string longText(std::size_t size, char seed) {
  // A xorshift generator picks the numbers, so the same size and seed give the same text and a
  // test can rebuild the expected content instead of storing it. The start value cannot be zero,
  // where xorshift would stay for good.
  std::string s;
  uint32_t x = 2463534242u + static_cast<unsigned char>(seed);
  while (s.size() < size) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    s += "line " + std::to_string(x % 1000) + " of " + seed + "\n";
  }
  // The loop adds whole lines and may overshoot; the cut makes the length exact.
  s.resize(size);
  return s;
}

struct Tree {
  Machine m;
  App app;
  fs::path src = m / "src";
  fs::path dest = m / "out";
  // An hour back keeps the files' times well clear of the run. A file changed within the second of
  // the earlier run is read anew even if its size and time match, which would upset the counts of
  // files taken over.
  const fs::file_time_type old = fs::file_time_type::clock::now() - 3600s;

  Tree() {
    // The decoder is what lets a run use an earlier archive; with the encoder alone nothing is
    // taken over.
    app.setManifestEncoder(encodeManifestComment, decodeManifestComment);
    put("a.txt", "alpha");
    put("empty.txt", "");
    put("子目录/中文.txt", "中文内容");
    put("big.log", longText(3 << 20, 'b'));
    put("same-size.txt", "12345");
    put("other-time.txt", "abcde");
    put("gone.txt", "to be removed");
    EXPECT_EQ(app.AddCustomPath(src.string()), "");
  }

  void put(const std::string& name, const std::string& content, std::optional<fs::file_time_type> when = {}) {
    writeFile(src / pathOf(name), content);
    // Set after the write, which itself moves the file's time. Putting a file again without a time
    // gives it the old one, so new content of the same length looks unchanged to the run.
    fs::last_write_time(src / pathOf(name), when.value_or(old));
  }

  RunStatus run(bool full = false) {
    // Set on each run, so that a full run does not carry over to the next one.
    app.setFullBackup(full);
    RunStatus s = app.backupTo(dest.string());
    EXPECT_EQ(s.progress.Error, "");
    return s;
  }

  // Read through the program's own reader: the test reader takes no archive comment.
  static std::map<std::string, std::string> contents(const RunStatus& s) {
    std::map<std::string, std::string> out;
    forEachEntry(s.archivePath, [&](const ArchiveEntry& e, uint64_t, ArchiveFile& file, uint64_t limit, uint64_t start) {
      std::string content, error;
      // The content arrives in pieces and is joined here. A read failure is reported with the
      // entry's name, and whatever was read before it still goes into the map.
      EXPECT_TRUE(readEntryContent(file, e, start, limit, [&](const char* p, std::size_t n) {
        content.append(p, n);
        return true;
      }, error)) << e.name << ": " << error;
      out[e.name] = content;
    });
    return out;
  }

  // Calls visit for the entries that are not folders, with the entry, its offset, the open
  // archive, the central directory's offset as the limit for reading, and the start of the entry's
  // data. A failed ASSERT returns from this function alone, so the calling test goes on with the
  // entries visited so far.
  template <typename Visit>
  static void forEachEntry(const std::string& archive, Visit visit) {
    const auto dir = readArchiveDirectory(archive);
    ASSERT_TRUE(dir.ok()) << dir.error;
    ArchiveFile file;
    std::string error;
    ASSERT_TRUE(file.open(archive, error)) << error;
    for (const auto& e : dir.value.entries) {
      if (e.isFolder()) continue;
      uint64_t start = 0;
      ASSERT_TRUE(locateEntryData(file, e, dir.value.offset, start, error)) << error;
      visit(e, e.offset, file, dir.value.offset, start);
    }
  }
};

// The archive's bytes up to its end records: the entries and the central directory.
std::string entriesAndDirectory(const std::string& archive) {
  const auto dir = readArchiveDirectory(archive);
  EXPECT_TRUE(dir.ok()) << dir.error;
  // What follows the central directory is left out because the archive comment there holds the
  // manifest with its creation time, which differs between runs even when the entries are the
  // same.
  return readFile(pathOf(archive)).substr(0, dir.value.offset + dir.value.size);
}

TEST(RepeatBackup, NothingChangedGivesTheSameEntriesAsAFullRun) {
  Tree t;
  const RunStatus first = t.run();
  EXPECT_EQ(first.takenOver, 0);
  const RunStatus repeat = t.run();
  EXPECT_EQ(repeat.takenOver, 7) << "every file taken over";
  EXPECT_EQ(entriesAndDirectory(repeat.archivePath), entriesAndDirectory(first.archivePath));
  const RunStatus full = t.run(true);
  EXPECT_EQ(full.takenOver, 0);
  EXPECT_EQ(entriesAndDirectory(full.archivePath), entriesAndDirectory(first.archivePath));
  EXPECT_EQ(readArchiveDirectory(repeat.archivePath).value.comment.substr(0, 10), "Vostrelan ");
}

TEST(RepeatBackup, EachFileComesFromTheRightSource) {
  Tree t;
  // Taken just before the first run, so racy.txt carries a time that the run cannot tell from a
  // change made while it was reading.
  const auto racy = fs::file_time_type::clock::now();
  t.put("racy.txt", "racy1", racy);
  const RunStatus first = t.run();

  t.put("a.txt", "alpha, changed");
  t.put("added.txt", "new");
  fs::remove(t.src / "gone.txt");
  t.put("racy.txt", "racy2", racy);  // same size, same second as just before the first run
  // The size stays at 5 bytes and the time moves by one second, so the time alone must make the
  // run read the file again.
  t.put("other-time.txt", "ABCDE", t.old + 1s);
  // Same size and time as before: the run cannot tell, so the earlier archive's bytes are taken.
  t.put("same-size.txt", "54321");
  const RunStatus repeat = t.run();
  const auto got = Tree::contents(repeat);
  EXPECT_EQ(got.at("src/a.txt"), "alpha, changed");
  EXPECT_EQ(got.at("src/added.txt"), "new");
  EXPECT_EQ(got.count("src/gone.txt"), 0u);
  EXPECT_EQ(got.at("src/racy.txt"), "racy2") << "changed within the earlier run's second: read anew";
  EXPECT_EQ(got.at("src/other-time.txt"), "ABCDE");
  EXPECT_EQ(got.at("src/same-size.txt"), "12345") << "taken over";
  EXPECT_EQ(got.at("src/big.log"), longText(3 << 20, 'b'));
  // Of the 8 files now in the source, a.txt, added.txt, racy.txt and other-time.txt are compressed
  // anew, which leaves 4.
  EXPECT_EQ(repeat.takenOver, 4);  // empty, 中文, big, same-size
  EXPECT_EQ(readFile(pathOf(first.archivePath)).size(), fs::file_size(pathOf(first.archivePath)));
  EXPECT_EQ(Tree::contents(first).at("src/racy.txt"), "racy1") << "the earlier archive is only read";
}

TEST(RepeatBackup, ADamagedEarlierEntryIsCompressedFromItsSource) {
  Tree t;
  const RunStatus first = t.run();
  const std::string before = readFile(pathOf(first.archivePath));
  std::string bytes = before;
  Tree::forEachEntry(first.archivePath, [&](const ArchiveEntry& e, uint64_t, ArchiveFile&, uint64_t, uint64_t start) {
    // Flips one bit halfway through the compressed data and leaves the headers and the directory
    // intact, so the damage shows only when the data itself is checked.
    if (e.name == "src/big.log") bytes[start + e.compressedSize / 2] ^= 0x10;
  });
  ASSERT_NE(bytes, before);
  writeFile(pathOf(first.archivePath), bytes);
  const RunStatus repeat = t.run();
  // One damaged entry costs just that entry: the other 6 of the 7 files are still taken over.
  EXPECT_EQ(repeat.takenOver, 6);
  EXPECT_EQ(Tree::contents(repeat).at("src/big.log"), longText(3 << 20, 'b'));
  EXPECT_EQ(readFile(pathOf(first.archivePath)), bytes) << "the earlier archive is left as it is";
}

TEST(RepeatBackup, WithoutAManifestReaderOrWithAnotherArchiveNothingIsTakenOver) {
  Tree t;
  ASSERT_EQ(t.run().takenOver, 0);
  App plain;  // writes manifests but reads none
  plain.setManifestEncoder(encodeManifestComment);
  ASSERT_EQ(plain.AddCustomPath(t.src.string()), "");
  EXPECT_EQ(plain.backupTo(t.dest.string()).takenOver, 0);
  // The newest archive is now the one plain wrote. Its manifest serves as well as one written by
  // t.app, since the ability to read it belongs to the App that runs.
  EXPECT_EQ(t.run().takenOver, 7);
  // Another folder holds no archive of ours.
  EXPECT_EQ(t.app.backupTo((t.m / "elsewhere").string()).takenOver, 0);
}

}  // namespace
