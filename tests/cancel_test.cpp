// Stopping a backup: whenever the run is asked to stop, it ends with "备份已取消", leaves no
// file of its own behind and never touches an earlier archive.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/app.h"
#include "core/backup.h"
#include "platform/platform.h"
#include "test_support.h"

namespace {

struct Tree {
  TempDir dir;
  EnvVar tmp{"TMPDIR", dir.str("tmp")};
  Snapshot state;
  Tree() {
    fs::create_directories(dir.path() / "tmp");
    writeFile(dir.path() / "chrome/Bookmarks",
              R"({"roots":{"bookmark_bar":{"children":[{"type":"url","name":"a","url":"http://a/"}]}}})");
    writeFile(dir.path() / "src/one.bin", std::string(3 << 20, '1'));
    writeFile(dir.path() / "src/sub/two.bin", std::string(1 << 20, '2'));
    state.browsers.push_back({"Chrome", dir.str("chrome/Bookmarks"), true, 1, true});
    state.customPaths.push_back({dir.str("src"), "custom", "src", "", true});
  }
};

TEST(Cancel, AtAnyMomentLeavesNothingAndKeepsTheEarlierArchive) {
  // How many times the run may ask before the answer turns to "stop": from before the
  // first walk, through the export, to the middle of the large file.
  for (int asks : {0, 1, 2, 3, 5, 20, 60, 100}) {
    SCOPED_TRACE(asks);
    Tree t;
    const std::string earlier = "Vostrelan_" + plat::localStamp() + ".zip";
    writeFile(t.dir.path() / "out" / earlier, "earlier archive");
    int asked = 0;
    std::vector<RunStatus> seen;
    RunHooks hooks{[&](const RunStatus& s) { seen.push_back(s); }, [&] { return asked++ >= asks; }, {}};
    const RunStatus run = runBackup(t.state, t.dir.str("out"), hooks);
    EXPECT_EQ(run.progress.Error, "备份已取消");
    EXPECT_EQ(run.progress.Percent, 0);
    EXPECT_TRUE(run.progress.Finished);
    EXPECT_EQ(run.progress.Current, "");
    EXPECT_EQ(run.archivePath, "");
    EXPECT_EQ(listTree(t.dir.path() / "out"), std::vector<std::string>{earlier});
    EXPECT_EQ(readFile(t.dir.path() / "out" / earlier), "earlier archive");
    EXPECT_TRUE(listTree(t.dir.path() / "tmp").empty());
  }
}

TEST(Cancel, FromAnotherThreadStopsARunningBackupSoon) {
  Tree t;
  writeFile(t.dir.path() / "src/big.bin", std::string(64 << 20, 'b'));
  App app;
  ASSERT_EQ(app.AddCustomPath(t.dir.str("src")), "");
  std::atomic<bool> started{false};
  app.setProgressListener([&](const BackupProgress& p) {
    if (p.Percent > 0) started = true;
  });
  RunStatus run;
  std::thread worker([&] { run = app.backupTo(t.dir.str("out")); });
  while (!started) std::this_thread::yield();
  EXPECT_TRUE(app.cancelBackupAndWait(std::chrono::seconds(10)));
  worker.join();
  EXPECT_EQ(run.progress.Error, "备份已取消");
  EXPECT_TRUE(listTree(t.dir.path() / "out").empty()) << "the unfinished archive is removed";
  // A cancel applies to the runs under way only: the next one runs to its end.
  EXPECT_EQ(app.StartBackup(t.dir.str("out")).Error, "");
}

TEST(RunStatusReports, BytesGrowToTheTotalFoundAtTheStart) {
  Tree t;
  std::vector<RunStatus> seen;
  RunHooks hooks{[&](const RunStatus& s) { seen.push_back(s); }, nullptr, {}};
  const RunStatus run = runBackup(t.state, t.dir.str("out"), hooks);
  ASSERT_EQ(run.progress.Error, "");
  ASSERT_FALSE(seen.empty());
  const int64_t html = run.bytesTotal - (4 << 20);
  EXPECT_GT(html, 0) << "the export's bytes count too";
  int64_t lastBytes = 0, lastPercent = 0;
  for (const auto& s : seen) {
    if (s.progress.Current == "校验中...") break;  // the check counts a percent of its own
    EXPECT_EQ(s.bytesTotal, run.bytesTotal) << "one walk at the start gives the total";
    EXPECT_GE(s.bytesDone, lastBytes);
    EXPECT_GE(s.progress.Percent, lastPercent);
    EXPECT_FALSE(s.progress.Finished);
    lastBytes = s.bytesDone;
    lastPercent = s.progress.Percent;
  }
  EXPECT_EQ(run.bytesDone, run.bytesTotal);
  EXPECT_EQ(lastPercent, 100);
  EXPECT_EQ(seen.front().progress.Current, "[1/2] Chrome 书签");
  EXPECT_TRUE(run.progress.Current.starts_with("备份完成: "));
}

}  // namespace
