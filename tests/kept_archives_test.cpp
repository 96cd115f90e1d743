// Keeping the last N archives: which files count as the program's archives, and that only
// the oldest of those go, and only after a sound run.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <latch>
#include <thread>

#ifndef _WIN32
#include <sys/resource.h>
#endif

#include "core/app.h"
#include "core/kept_archives.h"
#include "core/settings.h"
#include "page/manifest_json.h"
#include "platform/platform.h"
#include "hand_zip.h"
#include "test_support.h"

namespace {

TEST(KeptArchives, NamesAsARunWritesThem) {
  struct Case {
    const char* name;
    const char* stamp;  // "" when it is not an archive's name
    int copy;
    bool alike;  // the looser rule of the restore list takes it
  };
  const Case cases[] = {
      {"Vostrelan_2025-05-03_1407.zip", "2025-05-03_1407", 1, true},
      {"Vostrelan_2025-05-03_1407 (2).zip", "2025-05-03_1407", 2, true},
      {"Vostrelan_2025-05-03_1407 (12).zip", "2025-05-03_1407", 12, true},
      {"Vostrelan_2025-05-03_1407 (1).zip", "", 0, true},
      {"Vostrelan_2025-05-03_1407 (02).zip", "", 0, true},
      {"Vostrelan_2025-05-03_1407 ().zip", "", 0, true},
      {"Vostrelan_2025-05-03_1407(2).zip", "", 0, true},
      {"Vostrelan_2025-05-03_1407.zip.part", "", 0, false},
      {"Vostrelan_2025-05-03_14070.zip", "", 0, true},
      {"Vostrelan_2025-5-03_1407.zip", "", 0, true},
      {"vostrelan_2025-05-03_1407.zip", "", 0, false},
      {"Vostrelan_notes.zip", "", 0, true},
      {"Vostrelan_2025-05-03_1407 (99999999999).zip", "", 0, true},
      {"Vostrelan_2025-05-03_1407.ZIP", "", 0, true},
      {"Vostrelan_2025-05-03_1407 - 副本.Zip", "", 0, true},
      {"Vostrelan_.zip", "", 0, false},
      {"Vostrelan_2025-05-03_1407.zip.bak", "", 0, false},
  };
  for (const auto& c : cases) {
    const auto parsed = parseArchiveName(c.name);
    EXPECT_EQ(parsed.has_value(), *c.stamp != '\0') << c.name;
    if (parsed) {
      EXPECT_EQ(parsed->stamp, c.stamp) << c.name;
      EXPECT_EQ(parsed->copy, c.copy) << c.name;
      EXPECT_EQ(archiveFileName(parsed->stamp, parsed->copy), c.name) << "the name a run gives it";
    }
    EXPECT_EQ(namedLikeArchive(c.name), c.alike) << c.name;
  }
  EXPECT_LT(*parseArchiveName("Vostrelan_2025-05-03_1407 (9).zip"), *parseArchiveName("Vostrelan_2025-05-03_1407 (10).zip"));
  EXPECT_LT(*parseArchiveName("Vostrelan_2025-05-03_1407 (9).zip"), *parseArchiveName("Vostrelan_2025-05-03_1408.zip"));
}

struct Destination {
  Machine m;
  App app;
  fs::path dest = m / "备份";
  std::vector<std::string> foreign;

  Destination() {
    app.setManifestEncoder(encodeManifestComment);
    writeFile(m / "src/a.txt", "a");
    EXPECT_EQ(app.AddCustomPath(m.str("src")), "");
    // Named as ours without the manifest, ours under another name, and everything else.
    writeFile(dest / "Vostrelan_2001-01-01_0000.zip", "no archive at all");
    writeFile(dest / "Vostrelan_2001-01-02_0000.zip", handArchive({{"x.txt", "x"}}, "another tool's"));
    writeFile(dest / "Vostrelan_2001-01-02_0001.zip", handArchive({{"x.txt", "x"}}, "Vostrelan 1.0.0 · a line only"));
    writeFile(dest / "notes.txt", "mine");
    writeFile(dest / "Vostrelan_2001-01-03_0000.zip.bak", "");
    fs::create_directories(dest / "Vostrelan_2001-01-04_0000.zip");
    foreign = listTree(dest);
  }

  RunStatus run() { return app.backupTo(dest.string()); }
};

TEST(KeptArchives, OnlyTheOldestOfOurOwnArchivesGo) {
  Destination d;
  d.app.setKeepLast(2);
  std::vector<std::string> written;
  for (int i = 0; i < 5; ++i) {
    const RunStatus run = d.run();
    ASSERT_EQ(run.progress.Error, "");
    written.push_back(fs::path(pathOf(run.archivePath)).filename().string());
    if (i == 0) {
      // A copy of our archive under another name is the user's, not ours to remove.
      fs::copy_file(pathOf(run.archivePath), d.dest / "copy of the first.zip");
      d.foreign.push_back("copy of the first.zip");
    }
    if (i < 2) {
      EXPECT_TRUE(run.removedArchives.empty());
    } else {
      EXPECT_EQ(run.removedArchives, std::vector<std::string>{written[i - 2]}) << i;
    }
  }
  std::vector<std::string> expected = d.foreign;
  expected.push_back(written[3]);
  expected.push_back(written[4]);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listTree(d.dest), expected);
  EXPECT_EQ(removedArchivesText({"a.zip", "b.zip"}), "已删除旧备份: a.zip, b.zip");
}

TEST(KeptArchives, ACancelledOrFailedRunRemovesNothing) {
  Destination d;
  ASSERT_EQ(d.run().progress.Error, "");
  ASSERT_EQ(d.run().progress.Error, "");
  const auto before = listTree(d.dest);
  d.app.setKeepLast(1);
#ifndef _WIN32
  std::string noise(400000, '\0');
  uint32_t x = 2463534242u;
  for (char& c : noise) c = static_cast<char>((x ^= x << 13, x ^= x >> 17, x ^= x << 5) & 0xFF);
  writeFile(d.m / "src/noise.bin", noise);
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = 64 * 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const RunStatus failed = d.run();
  setrlimit(RLIMIT_FSIZE, &old);
  EXPECT_NE(failed.progress.Error, "");
  EXPECT_TRUE(failed.removedArchives.empty());
  EXPECT_EQ(listTree(d.dest), before);
#endif
  d.app.endRuns();  // every run from now on is cancelled
  const RunStatus cancelled = d.run();
  EXPECT_EQ(cancelled.progress.Error, "备份已取消");
  EXPECT_EQ(listTree(d.dest), before);
}

TEST(KeptArchives, TheCountIsKeptAcrossStartsOnlyWhereSettingsAreUsed) {
  TempDir dir;
  const std::string file = dir.str("conf/settings.ini");
  {
    App app;
    app.useSettings(file);
    EXPECT_EQ(app.keepLast(), 0) << "off by default";
    EXPECT_EQ(app.setKeepLast(3), "");
  }
  App later;
  later.useSettings(file);
  EXPECT_EQ(later.keepLast(), 3);
  EXPECT_EQ(later.snapshot().keepLast, 3);
  App commandLine;  // no settings: nothing read, nothing written
  commandLine.setKeepLast(7);
  EXPECT_EQ(Settings::load(file).number("keepLast", 0, 0, 1000), 3);
}

// The file is written outside the lock that the page's calls take: a save that overtakes an
// earlier one must still leave the latest settings in the file.
TEST(KeptArchives, ConcurrentChangesAndRunsLeaveTheLatestSettingsInTheFile) {
  Machine m;
  const std::string file = m.str("conf/settings.ini");
  App app;
  app.useSettings(file);
  writeFile(m / "src/a.txt", "a");
  ASSERT_EQ(app.AddCustomPath(m.str("src")), "");
  const auto expectSaved = [&](int round) {
    const Settings saved = Settings::load(file);
    EXPECT_EQ(keepLast(saved), app.keepLast()) << round;
    EXPECT_EQ(backupFolders(saved), app.backupFolders()) << round;
  };
  for (int round = 0; round < 50; ++round) {
    std::latch start(2);
    std::thread other([&] {
      start.arrive_and_wait();
      EXPECT_EQ(app.setKeepLast(10 + 2 * round), "");
    });
    start.arrive_and_wait();
    EXPECT_EQ(app.setKeepLast(11 + 2 * round), "");
    other.join();
    expectSaved(round);
  }
  // Each run remembers its folder and saves while the count keeps changing.
  for (int round = 0; round < 3; ++round) {
    std::atomic<bool> ran{false};
    std::thread run([&] {
      EXPECT_EQ(app.backupTo(m.str("out" + std::to_string(round))).progress.Error, "");
      ran = true;
    });
    // Bounded: a lock that favours the thread that just let it go (Wine's) could otherwise keep
    // the run's own save waiting for as long as this loop goes on.
    for (int n = 0; !ran && n < 300; ++n) {
      EXPECT_EQ(app.setKeepLast(10 + n % 50), "");
      std::this_thread::yield();
    }
    run.join();
    expectSaved(round);
  }
  EXPECT_EQ(app.backupFolders().size(), 3u);
}

}  // namespace
