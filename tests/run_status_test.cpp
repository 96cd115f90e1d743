// The run's status as the page receives it: its JSON form and how often it is sent.
#include <gtest/gtest.h>

#include <thread>

#include "page/run_status.h"

namespace {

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
            R"("finished":false,"error":"","leftOut":[{"path":"/a/big.iso","reason":"超过 500 MB"},)"
            R"({"path":"/a/\"q\"","reason":"无法读取"}],"archivePath":"/out/Vostrelan_x.zip"})");
  RunStatus odd;
  odd.leftOut = {{std::string("/a/\xff"), "x"}};
  EXPECT_NE(runStatusJson(odd).find("/a/\xEF\xBF\xBD"), std::string::npos) << "bytes that are not UTF-8";
}

TEST(RunStatusJson, ScriptCallsTheHookOnlyWhereItExists) {
  const std::string script = runStatusScript(status(true));
  EXPECT_TRUE(script.starts_with("window.__vostrelanRunStatus && window.__vostrelanRunStatus({"));
  EXPECT_TRUE(script.ends_with("});"));
}

TEST(StatusThrottleTest, AtMostOneInEachGapButTheLastAlways) {
  StatusThrottle throttle(std::chrono::milliseconds(10000));
  EXPECT_TRUE(throttle.admit(status(false)));
  EXPECT_FALSE(throttle.admit(status(false)));
  EXPECT_TRUE(throttle.admit(status(true)));
  EXPECT_TRUE(throttle.admit(status(false))) << "the next run starts fresh";

  StatusThrottle quick(std::chrono::milliseconds(1));
  EXPECT_TRUE(quick.admit(status(false)));
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(quick.admit(status(false)));
}

}  // namespace
