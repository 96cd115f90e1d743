// The settings file: its lines read back as written, damage that gives defaults, the folder.
#include <gtest/gtest.h>

#include "core/settings.h"
#include "platform/machine.h"
#include "test_support.h"

namespace {

TEST(Settings, ValuesSurviveTheFileWhateverTheyHold) {
  Settings s;
  setKeepLast(s, 7);
  const std::vector<std::string> places = {"D:\\Vostrelan", "/media/备份/a=b", "line\nbreak%0A\r\t", ""};
  s.setTexts("places", places);
  s.setText("later", "x");
  const Settings back = Settings::decode(s.encode());
  EXPECT_EQ(keepLast(back), 7);
  EXPECT_EQ(back.texts("places"), places);
  EXPECT_EQ(back.text("later"), "x");
  // Replacing a list keeps its place in the file and drops the old values.
  Settings changed = back;
  changed.setTexts("places", {"E:\\"});
  EXPECT_EQ(changed.encode(), "# Vostrelan settings\nkeepLast=7\nplaces=E:\\\nlater=x\n");
}

TEST(Settings, DamagedLinesAndValuesGiveDefaults) {
  struct Case {
    std::string text;
    int64_t keep;
  };
  const Case cases[] = {
      {"", 0},
      {"keepLast=3\n", 3},
      {"keepLast=3\r\nkeepLast=5", 5},  // the last line of a key holds
      {"keepLast=-1\n", 0},
      {"keepLast=1001\n", 0},
      {"keepLast=2x\n", 0},
      {"keepLast= 2\n", 0},
      {"keepLast=99999999999999999999999\n", 0},
      {"keepLast\n=4\n", 0},
      {"kee pLast=4\nkeepLast=%G1\n", 0},
      {std::string("\xff\xfe\0k\x01=\x02\nkeepLast=2\n", 19), 2},  // junk around a sound line
      {"# keepLast=9\n", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(keepLast(Settings::decode(c.text)), c.keep) << c.text;
  }
}

TEST(Settings, SavedWholeAndLoadedWithDefaultsWhenMissingOrStrange) {
  TempDir dir;
  const std::string file = dir.str("deep/folder/settings.ini");
  EXPECT_EQ(keepLast(Settings::load(file)), 0);  // missing
  Settings s;
  setKeepLast(s, 4);
  std::string error;
  ASSERT_TRUE(s.save(file, error)) << error;
  EXPECT_EQ(keepLast(Settings::load(file)), 4);
  setKeepLast(s, 2);
  ASSERT_TRUE(s.save(file, error)) << error;
  EXPECT_EQ(keepLast(Settings::load(file)), 2);
  EXPECT_EQ(listTree(dir.path() / "deep"), (std::vector<std::string>{"folder", "folder/settings.ini"}));  // no temporary left

  writeFile(pathOf(file), std::string(3 << 20, 'k'));  // far too large to be ours
  EXPECT_EQ(keepLast(Settings::load(file)), 0);
  fs::remove(pathOf(file));
  fs::create_directories(pathOf(file));  // a folder where the file belongs
  EXPECT_EQ(keepLast(Settings::load(file)), 0);
  EXPECT_FALSE(s.save(file, error));
}

#ifndef _WIN32
TEST(Settings, FolderFollowsXdgConfigHome) {
  {
    EnvVar config("XDG_CONFIG_HOME", "/srv/conf");
    EXPECT_EQ(plat::settingsFolder(), "/srv/conf/vostrelan");
  }
  EnvVar home("HOME", "/home/u");
  for (std::optional<std::string> config : {std::optional<std::string>{}, std::optional<std::string>{"rel/conf"}}) {
    EnvVar unset("XDG_CONFIG_HOME", config);
    EXPECT_EQ(plat::settingsFolder(), "/home/u/.config/vostrelan");
  }
  EXPECT_EQ(settingsFilePath(), "/home/u/.config/vostrelan/settings.ini");
}
#else
TEST(Settings, FolderIsUnderAppData) {
  EnvVar roaming("APPDATA", "C:\\Users\\u\\AppData\\Roaming");
  EXPECT_EQ(plat::settingsFolder(), "C:\\Users\\u\\AppData\\Roaming\\Vostrelan");
}
#endif

}  // namespace
