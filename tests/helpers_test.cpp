// Size texts, folder totals, name cleaning, temporary names' tags and the DOS form of local times.
#include <gtest/gtest.h>
#include <unistd.h>

#include <mutex>
#include <set>
#include <thread>

#include "core/file_names.h"
#include "core/random_tag.h"
#include "core/sizes.h"
#include "platform/platform.h"
#include "test_support.h"

TEST(FormatSize, BoundariesAndRounding) {
  const std::pair<int64_t, const char*> cases[] = {
      {-1, "未知"},
      {0, "未知"},
      {1, "1 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1280, "1.2 KB"},  // exact tie goes to the even digit
      {1792, "1.8 KB"},
      {1331, "1.3 KB"},
      {1048575, "1024.0 KB"},
      {1048576, "1.0 MB"},
      {1073741823, "1024.0 MB"},
      {1073741824, "1.0 GB"},
      {int64_t{1610612736}, "1.5 GB"},
      {int64_t{1024} * 1073741824, "1024.0 GB"},
      {int64_t{123456} * 1073741824 + 536870912, "123456.5 GB"},
      {INT64_MAX, "8589934592.0 GB"},
  };
  for (auto [bytes, text] : cases) EXPECT_EQ(formatSize(bytes), text) << bytes;
}

TEST(Sanitize, ReplacesExactlyTheNineCharacters) {
  EXPECT_EQ(sanitize("/\\:*?\"<>|"), "_________");
  EXPECT_EQ(sanitize("Chrome 书签 (1).v2"), "Chrome 书签 (1).v2");
  EXPECT_EQ(sanitize("a/b\\c:d"), "a_b_c_d");
  EXPECT_EQ(sanitize(""), "");
  EXPECT_EQ(sanitize(" .. CON "), " .. CON ");
}

// Workers that each write temporary files into one folder must never pick the same name.
TEST(RandomTag, EveryThreadGetsTagsOfItsOwn) {
  std::mutex mutex;
  std::set<std::string> tags;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i) {
        const std::string tag = randomTag();
        std::lock_guard lock(mutex);
        tags.insert(tag);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(tags.size(), 400u);
  for (const auto& tag : tags) {
    EXPECT_EQ(tag.find_first_not_of("0123456789abcdef"), std::string::npos) << tag;
  }
}

TEST(DirSize, CountsFilesNotFoldersNorLinkTargets) {
  TempDir dir;
  EXPECT_EQ(dirSize(dir.str("missing")), 0);
  EXPECT_EQ(dirSize(dir.str()), 0);

  writeFile(dir.path() / "tree/a.txt", "0123456789");
  fs::create_directories(dir.path() / "tree/empty");
  EXPECT_EQ(dirSize(dir.str("tree")), 10);
  EXPECT_EQ(dirSize(dir.str("tree/a.txt")), 10);

  writeFile(dir.path() / "big/data.bin", std::string(5000, 'x'));
  makeDirectoryLink(dir.path() / "big", dir.path() / "tree/link");
  makeDirectoryLink(dir.path() / "tree", dir.path() / "tree/empty/cycle");
  // A link adds nothing: neither its target's contents nor the length of its target text.
  EXPECT_EQ(dirSize(dir.str("tree")), 10);
  EXPECT_EQ(dirSize(dir.str("tree/link")), 0);
#ifndef _WIN32  // file links need privileges on Windows, and Wine shows them as the file itself
  fs::create_symlink(dir.path() / "big/data.bin", dir.path() / "tree/file-link");
  EXPECT_EQ(dirSize(dir.str("tree")), 10);
#endif
}

TEST(DirSize, DeepTreeIsWalkedWhole) {
  TempDir dir;
  std::string rel;
  for (int i = 0; i < 1000; ++i) rel += "d/";
  fs::create_directories(dir.path() / rel);
  writeFile(dir.path() / rel / "f", "abc");
  EXPECT_EQ(dirSize(dir.str()), 3);
}

TEST(DirSize, UnreadableSubfolderMakesTheTotalSmaller) {
  if (ranUnprivileged()) return;
  TempDir dir;
  writeFile(dir.path() / "a.txt", "12345");
  writeFile(dir.path() / "locked/b.txt", "1234567");
  fs::permissions(dir.path() / "locked", fs::perms::none);
  EXPECT_EQ(dirSize(dir.str()), 5);
}

// MS-DOS times: 2-second steps, years 1980 to 2107, each moment in its zone's offset of that day.
constexpr plat::DosTime kFirstDosTime{0, 0x21};      // 1980-01-01 00:00:00
constexpr plat::DosTime kLastDosTime{49021, 65439};  // 2107-12-31 23:59:58

void expectDosTime(int64_t seconds, plat::DosTime expected) {
  const plat::DosTime dos = plat::localDosTime(seconds);
  EXPECT_EQ(dos.time, expected.time) << seconds;
  EXPECT_EQ(dos.date, expected.date) << seconds;
}

#ifndef _WIN32
TEST(LocalDosTime, FollowsTheZoneAndClampsToTheDosYears) {
  const struct {
    const char* zone;
    int64_t seconds;
    plat::DosTime dos;
  } cases[] = {
      {"CST-8", 1700000000, {12714, 22383}},  // 2023-11-15 06:13:20
      {"CST-8", 1700000001, {12714, 22383}},  // odd seconds step down
      {"CST-8", 315504000, kFirstDosTime},    // the first DOS moment, local
      {"CST-8", 315503999, kFirstDosTime},    // one second before it
      {"CST-8", 0, kFirstDosTime},
      {"CST-8", -1, kFirstDosTime},
      {"CST-8", INT64_MIN, kFirstDosTime},
      {"CST-8", 4354790399, kLastDosTime},    // 2107-12-31 23:59:59, local
      {"CST-8", 4354790400, kLastDosTime},    // 2108 begins
      {"CST-8", INT64_MAX, kLastDosTime},
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1688169600, {4096, 22241}},  // summer: 2023-07-01 02:00
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1704067200, {2048, 22561}},  // winter: 2024-01-01 01:00
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    LocalZone zone(c.zone);
    expectDosTime(c.seconds, c.dos);
  }
}
#else
// The system's own zone applies: only what holds in every zone (offsets within 15 hours).
TEST(LocalDosTime, ClampsToTheDosYears) {
  for (const int64_t early : {INT64_MIN, int64_t{-1}, int64_t{0}, int64_t{315532800 - 15 * 3600}})
    expectDosTime(early, kFirstDosTime);
  for (const int64_t late : {int64_t{4354819200 + 15 * 3600}, INT64_MAX}) expectDosTime(late, kLastDosTime);
  EXPECT_EQ(plat::localDosTime(1700000001).time & 0x1F, 10) << "20 seconds, in 2-second steps";
}
#endif
