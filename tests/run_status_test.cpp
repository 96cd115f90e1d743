// The run's status as the page receives it: its JSON form and how often it is sent.
#include <gtest/gtest.h>

#include <thread>

#include "page/records_json.h"
#include "page/run_status.h"

namespace {

// Fills in two rows left out, the second with quotes in its path, so that offsets into the list
// and JSON escaping can both be checked on the same status.
RunStatus status(bool finished) {
  RunStatus s;
  s.progress = {"[1/2] 文档", 42, 0, 0, finished, ""};
  s.bytesDone = 420;
  s.bytesTotal = 1000;
  s.leftOut = {{"/a/big.iso", "超过 500 MB"}, {"/a/\"q\"", "无法读取"}};
  s.archivePath = "/out/Vostrelan_x.zip";
  return s;
}

TEST(RunStatusJson, KeysInTheirOrder) {
  EXPECT_EQ(runStatusJson(status(false)),
            R"({"current":"[1/2] 文档","percent":42,"bytesDone":420,"bytesTotal":1000,)"
            R"("finished":false,"error":"","leftOutFrom":0,"leftOut":[{"path":"/a/big.iso","reason":"超过 500 MB"},)"
            R"({"path":"/a/\"q\"","reason":"无法读取"}],"archivePath":"/out/Vostrelan_x.zip","kind":"backup"})");
  // The second argument is the index of the first row to send, so 1 drops big.iso and keeps the
  // row with the quotes.
  EXPECT_NE(runStatusJson(status(false), 1).find(R"("leftOutFrom":1,"leftOut":[{"path":"/a/\"q\"")"),
            std::string::npos) << "only the rows from the given place";
  // A start beyond the end is brought back to the row count: 7 becomes 2, with an empty list.
  EXPECT_NE(runStatusJson(status(false), 7).find(R"("leftOutFrom":2,"leftOut":[])"), std::string::npos);
  RunStatus odd;
  odd.leftOut = {{std::string("/a/\xff"), "x"}};
  // The four bytes are the UTF-8 form of U+10FFFF, placed ahead of the escaped byte so that the
  // JSON stays valid text.
  EXPECT_NE(runStatusJson(odd).find("/a/\xF4\x8F\xBF\xBF"), std::string::npos) << "a byte that is not UTF-8, escaped";
  RunStatus kept = status(true);
  kept.removedArchives = {"Vostrelan_a.zip", "Vostrelan_b.zip"};
  EXPECT_TRUE(runStatusJson(kept).ends_with(R"("removedArchives":["Vostrelan_a.zip","Vostrelan_b.zip"]})"));
  kept.unremovedArchives = {{"/out/Vostrelan_c.zip", "拒绝访问"}};
  EXPECT_TRUE(runStatusJson(kept).ends_with(
      R"("removedArchives":["Vostrelan_a.zip","Vostrelan_b.zip"],)"
      R"("unremovedArchives":[{"path":"/out/Vostrelan_c.zip","reason":"拒绝访问"}]})"));
  kept.removedArchives.clear();
  EXPECT_TRUE(runStatusJson(kept).ends_with(R"("kind":"backup","unremovedArchives":[{"path":"/out/Vostrelan_c.zip",)"
                                            R"("reason":"拒绝访问"}]})"))
      << "each list only where it has names";
}

TEST(RunStatusJson, ScriptCallsTheHookOnlyWhereItExists) {
  const std::string script = runStatusScript(status(true));
  EXPECT_TRUE(script.starts_with("window.__vostrelanRunStatus && window.__vostrelanRunStatus({"));
  EXPECT_TRUE(script.ends_with("});"));
}

TEST(StatusThrottleTest, AtMostOneInEachGapButTheLastAlways) {
  // Ten seconds is far longer than the test takes, so time alone lets nothing through. The
  // finished status passes regardless and also resets the throttle, which is why the status after
  // it is admitted.
  StatusThrottle throttle(std::chrono::milliseconds(10000));
  EXPECT_TRUE(throttle.admit(status(false)));
  EXPECT_FALSE(throttle.admit(status(false)));
  EXPECT_TRUE(throttle.admit(status(true)));
  EXPECT_TRUE(throttle.admit(status(false))) << "the next run starts fresh";

  // Here the gap does run out: 5 ms of sleep exceed the 1 ms asked for.
  StatusThrottle quick(std::chrono::milliseconds(1));
  EXPECT_TRUE(quick.admit(status(false)));
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(quick.admit(status(false)));
}

// Each message carries only the rows no earlier one carried, including those of statuses the
// throttle held back; the next run starts from its first row again.
TEST(RunStatusFeedTest, EachRowTravelsOnce) {
  RunStatusFeed feed(std::chrono::milliseconds(10000));
  RunStatus s;
  const auto rowsOf = [](const std::string& script) {
    const std::size_t at = script.find('(');
    // Cuts out the call's argument: at + 1 skips the opening bracket, and the length leaves off
    // the closing ");".
    return Json::parse(script.substr(at + 1, script.size() - at - 3));
  };
  std::size_t carried = 0;
  for (int i = 0; i < 1000; ++i) {
    s.leftOut.push_back({"/links/" + std::to_string(i), "链接，未跟随"});
    const std::string script = feed.next(s);
    // An empty script means that the throttle held this status back. Its row must then arrive with
    // a later message.
    if (script.empty()) continue;
    const Json j = rowsOf(script);
    EXPECT_EQ(j["leftOutFrom"], carried);
    carried += j["leftOut"].size();
  }
  EXPECT_EQ(carried, 1u) << "the throttle let only the first through";
  s.progress.Finished = true;
  // Finishing forces a message out. Row 0 went with the first one, so this carries rows 1 to 999.
  const Json last = rowsOf(feed.next(s));
  EXPECT_EQ(last["leftOutFrom"], 1);
  EXPECT_EQ(last["leftOut"].size(), 999u);
  EXPECT_EQ(last["leftOut"][0]["path"], "/links/1");

  // The finished status ended the run, so the feed counts from row 0 again although the gap has
  // not passed.
  RunStatus next;
  next.leftOut = {{"/new", "x"}};
  const Json fresh = rowsOf(feed.next(next));
  EXPECT_EQ(fresh["leftOutFrom"], 0);
  EXPECT_EQ(fresh["leftOut"].size(), 1u);
}

}  // namespace
