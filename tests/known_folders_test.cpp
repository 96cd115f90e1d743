// The common folders where the system keeps them: moved and redirected folders are followed,
// and the profile's own folder names are the fallback.
#include <gtest/gtest.h>

#include <map>

#include "core/app.h"
#include "core/sources.h"
#include "platform/platform.h"
#include "test_support.h"

TEST(KnownFolders, TheSystemsAnswerWinsAndTheProfileIsTheFallback) {
  TempDir dir;
  const std::string profile = dir.str("profile");
  // Documents and Pictures moved by a sync client, Desktop to another drive; the system cannot
  // answer for Downloads; Music and Videos are where they always were.
  const std::map<std::string_view, std::string> answers = {
      {"Desktop", dir.str("D/桌面")},
      {"Documents", dir.str("profile/OneDrive/文档")},
      {"Pictures", dir.str("profile/OneDrive/图片/")},
      {"Music", plat::joinPath({profile, "Music"})},
      {"Videos", plat::joinPath({profile, "Videos"})},
  };
  const auto paths = commonFolderPaths(profile, [&](std::string_view folder) {
    auto found = answers.find(folder);
    return found == answers.end() ? std::string() : found->second;
  });
  const std::vector<std::string> expected = {
      plat::joinPath({dir.str("D/桌面")}),
      plat::joinPath({dir.str("profile/OneDrive/文档")}),
      plat::joinPath({profile, "Downloads"}),
      plat::joinPath({dir.str("profile/OneDrive/图片")}),  // cleaned of its trailing separator
      plat::joinPath({profile, "Music"}),
      plat::joinPath({profile, "Videos"}),
  };
  EXPECT_EQ(paths, expected);

  // Without any answer, every folder is looked for under the profile.
  const auto fallback = commonFolderPaths(profile, [](std::string_view) { return std::string(); });
  for (std::size_t i = 0; i < fallback.size(); ++i) {
    EXPECT_EQ(fallback[i], plat::joinPath({profile, commonFolders()[i].folder}));
  }
}

TEST(KnownFolders, ListedUnderTheirOwnNamesWhereverTheyAre) {
  TempDir dir;
  writeFile(dir.path() / pathOf("OneDrive/文档/plan.txt"), std::string(2048, 'p'));
  fs::create_directories(dir.path() / "profile/Documents");  // left behind, empty
  fs::create_directories(dir.path() / "profile/Music");
  const auto paths = commonFolderPaths(dir.str("profile"), [&](std::string_view folder) {
    return folder == "Documents" ? dir.str("OneDrive/文档") : std::string();
  });
  const auto list = listCommonDirs(paths);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].Name, "文档");
  EXPECT_EQ(list[0].Path, plat::joinPath({dir.str("OneDrive/文档")}));
  EXPECT_EQ(list[0].Size, "2.0 KB");
  EXPECT_EQ(list[1].Name, "音乐");
}
