// Files whose data a cloud service keeps: which attributes mark them, and that sizing and
// backups leave them unread unless the user asks for them.
#include <gtest/gtest.h>

#include <set>

#include "core/app.h"
#include "core/backup.h"
#include "core/sizes.h"
#include "page/bridge.h"
#include "platform/platform.h"
#include "shell/cli/arguments.h"
#include "test_support.h"

namespace {

// Marks the files below `root` whose names start with "cloud-" as cloud-only for one scope.
class CloudFiles {
 public:
  CloudFiles() {
    plat::setCloudOnlyHook([](const std::string& path) {
      const std::string name = path.substr(path.find_last_of("/\\") + 1);
      return name.starts_with("cloud-");
    });
  }
  ~CloudFiles() { plat::setCloudOnlyHook(nullptr); }
  CloudFiles(const CloudFiles&) = delete;
  CloudFiles& operator=(const CloudFiles&) = delete;
};

std::set<std::string> entryNames(const fs::path& archive) {
  std::set<std::string> names;
  for (const auto& e : readZip(archive)) names.insert(e.name);
  return names;
}

}  // namespace

TEST(CloudOnly, PlaceholderAttributesMarkTheFile) {
  const std::pair<uint32_t, bool> cases[] = {
      {0x00000020, false},  // archive: an ordinary file
      {0x00000080, false},  // normal
      {0x00000400, false},  // a reparse point alone (a file kept on the disk by the sync client)
      {0x00080020, false},  // pinned: always kept on this machine
      {0x00001000, true},   // offline
      {0x00040000, true},   // recall on open
      {0x00400000, true},   // recall on data access
      {0x00501620, true},   // a real online-only file of a sync client
  };
  for (const auto& [attributes, cloud] : cases) {
    EXPECT_EQ(plat::isCloudOnly(attributes), cloud) << std::hex << attributes;
  }
}

TEST(CloudOnly, SizingCountsOnlyTheBytesOnTheDisk) {
  TempDir dir;
  writeFile(dir.path() / "a.txt", std::string(1000, 'a'));
  writeFile(dir.path() / "sub/cloud-video.mp4", std::string(5000, 'v'));
  writeFile(dir.path() / "sub/b.txt", std::string(24, 'b'));
  EXPECT_EQ(dirSize(dir.str()), 6024);
  CloudFiles cloud;
  EXPECT_EQ(dirSize(dir.str()), 1024);
  EXPECT_TRUE(plat::statPath(dir.str("sub/cloud-video.mp4")).cloudOnly);
  EXPECT_FALSE(plat::statPath(dir.str("sub")).cloudOnly);
}

TEST(CloudOnly, RunsLeaveThemOutUnlessTheUserIncludesThem) {
  Machine m;
  CloudFiles cloud;
  writeFile(m / "profile/Documents/report.txt", "local");
  writeFile(m / "profile/Documents/photos/cloud-holiday.jpg", std::string(3000, 'j'));
  writeFile(m / "data/cloud-notes.txt", "notes");

  for (const bool include : {false, true}) {
    SCOPED_TRACE(include ? "included" : "left out");
    App app;
    app.GetBrowsers();
    for (const auto& b : app.snapshot().browsers) app.setSelected("browser", b.Name, false);
    app.GetCommonDirs();
    ASSERT_TRUE(app.setSelected("common", m.str("profile/Documents"), true));
    ASSERT_EQ(app.AddCustomPath(m.str("data/cloud-notes.txt")), "");
    app.setIncludeCloudFiles(include);
    RunStatus last;
    app.setRunListener([&](const RunStatus& s) { last = s; });

    const fs::path dest = m / (include ? "out-all" : "out-local");
    const RunStatus status = app.backupTo(dest.string());
    ASSERT_EQ(status.progress.Error, "");
    std::set<std::string> expected = {"文档/report.txt", "文档/photos/"};
    std::vector<std::pair<std::string, std::string>> leftOut;
    for (const auto& item : status.leftOut) leftOut.emplace_back(item.Path, item.Reason);
    if (include) {
      expected.insert({"文档/photos/cloud-holiday.jpg", "cloud-notes.txt/cloud-notes.txt"});
      EXPECT_TRUE(leftOut.empty());
      EXPECT_EQ(status.bytesTotal, 5 + 3000 + 5);
    } else {
      const std::vector<std::pair<std::string, std::string>> reasons = {
          {m.str("profile/Documents/photos/cloud-holiday.jpg"), "仅在云端，未下载"},
          {m.str("data/cloud-notes.txt"), "仅在云端，未下载"}};
      EXPECT_EQ(leftOut, reasons);
      // The percent counts only what the run reads.
      EXPECT_EQ(status.bytesTotal, 5);
    }
    EXPECT_EQ(entryNames(pathOf(status.archivePath)), expected);
  }
}

TEST(CloudOnly, ThePageAndTheCommandLineTurnThemOn) {
  App app;
  EXPECT_FALSE(app.snapshot().includeCloudFiles) << "off until asked";
  EXPECT_TRUE(isChannelMethod(kCloudFilesMethod));
  EXPECT_TRUE(dispatchChannel(app, kCloudFilesMethod, "[true]").ok);
  EXPECT_TRUE(app.snapshot().includeCloudFiles);
  EXPECT_TRUE(dispatchChannel(app, kCloudFilesMethod, "[false]").ok);
  EXPECT_FALSE(app.snapshot().includeCloudFiles);
  for (const char* bad : {"[]", "[1]", "[\"yes\"]", "[true, true]"}) {
    EXPECT_FALSE(dispatchChannel(app, kCloudFilesMethod, bad).ok) << bad;
  }
  EXPECT_FALSE(app.snapshot().includeCloudFiles) << "a refused message changes nothing";

  EXPECT_FALSE(parseArguments({"backup", "--to", "x"}).value.includeCloudFiles);
  const auto parsed = parseArguments({"backup", "--include-cloud-files", "--to", "x"});
  ASSERT_EQ(parsed.error, "");
  EXPECT_TRUE(parsed.value.includeCloudFiles);
  EXPECT_EQ(parseArguments({"list", "--include-cloud-files"}).error, "未知选项 --include-cloud-files");
  EXPECT_NE(helpText("vostrelan").find("--include-cloud-files"), std::string::npos);
}
