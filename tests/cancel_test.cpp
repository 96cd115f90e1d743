// Stopping a backup: whenever the run is asked to stop, it ends with "备份已取消", leaves no
// file of its own behind and never touches an earlier archive.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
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

// The moments a user may press cancel at, named by what the run shows: the cancel is seen at
// the run's next question, and the run ends as every cancelled run does.
TEST(Cancel, AtEachMomentOfTheRunIncludingTheCheckAndTheRename) {
  struct Moment {
    const char* what;
    std::function<bool(const RunStatus&)> reached;
    int asksAfter;  // further questions the run asks before the cancel shows
  };
  const auto checkDone = [](const RunStatus& s) {
    return s.progress.Current == "校验中..." && s.progress.Percent == 100;
  };
  const Moment moments[] = {
      {"before the walk", [](const RunStatus&) { return true; }, 0},
      {"during the export", [](const RunStatus& s) { return s.progress.Current == "[1/2] Chrome 书签"; }, 0},
      {"mid-file", [](const RunStatus& s) { return s.bytesDone > (1 << 20); }, 0},
      {"during the check", [](const RunStatus& s) { return s.progress.Current == "校验中..."; }, 0},
      {"before the rename", checkDone, 0},
      {"right after the rename", checkDone, 1},
  };
  for (const auto& moment : moments) {
    SCOPED_TRACE(moment.what);
    Tree t;
    const std::string earlier = "Vostrelan_" + plat::localStamp() + ".zip";
    writeFile(t.dir.path() / "out" / earlier, "earlier archive");
    bool reached = false;
    int asks = 0;
    RunHooks hooks{[&](const RunStatus& s) { reached = reached || moment.reached(s); },
                   [&] { return reached && asks++ >= moment.asksAfter; }};
    const RunStatus run = runBackup(t.state, t.dir.str("out"), hooks);
    EXPECT_TRUE(reached);
    EXPECT_EQ(run.progress.Error, "备份已取消");
    EXPECT_EQ(run.archivePath, "");
    EXPECT_EQ(listTree(t.dir.path() / "out"), std::vector<std::string>{earlier});
    EXPECT_EQ(readFile(t.dir.path() / "out" / earlier), "earlier archive");
    EXPECT_TRUE(listTree(t.dir.path() / "tmp").empty());
  }
}

// A process that is ending cancels the run under way and refuses every later one.
TEST(Cancel, EndingRunsRefusesLaterOnes) {
  Tree t;
  App app;
  ASSERT_EQ(app.AddCustomPath(t.dir.str("src")), "");
  app.endRuns();
  EXPECT_EQ(app.StartBackup(t.dir.str("out")).Error, "备份已取消");
  EXPECT_TRUE(listTree(t.dir.path() / "out").empty());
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
