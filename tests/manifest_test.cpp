// The manifest every new archive carries in its comment: what it says, and what a damaged or
// foreign comment gives.
#include <gtest/gtest.h>

#include "core/app.h"
#include "core/archive_reader.h"
#include "page/manifest_json.h"
#include "platform/machine.h"
#include "platform/platform.h"
#include "test_support.h"

// Backs up a real set of sources through App, then reads the archive's comment back and compares
// the decoded manifest with what was on disk. The browser and common folder lists are fetched
// before Documents is selected by path, and the backup runs last, after one chosen path has been
// deleted.
TEST(Manifest, EveryNewArchiveSaysWhatItHoldsAndWhereItCameFrom) {
  Machine m;
  m.chromeBookmarks();
  writeFile(m / "profile/Documents/a.txt", "12345");
  writeFile(m / "profile/Documents/sub/b.txt", "678");
  writeFile(m / "data/plan.txt", "plan");
  writeFile(m / "data/proj/x.txt", "x");
  writeFile(m / "data/gone", "soon gone");
  App app;
  app.setManifestEncoder(encodeManifestComment);
  app.GetBrowsers();
  app.GetCommonDirs();
  ASSERT_TRUE(app.setSelected("common", m.str("profile/Documents"), true));
  ASSERT_EQ(app.AddCustomPath(m.str("data/plan.txt")), "");
  ASSERT_EQ(app.AddCustomPath(m.str("data/proj")), "");
  ASSERT_EQ(app.AddCustomPath(m.str("data/gone")), "");
  // The path was accepted while it existed and disappears before the run. The backup must still
  // end without an error, with the path listed as an item of 0 files and 0 bytes and named in
  // leftOut.
  fs::remove_all(m / "data/gone");
  const RunStatus status = app.backupTo(m.str("out"));
  ASSERT_EQ(status.progress.Error, "");

  const auto dir = readArchiveDirectory(status.archivePath);
  ASSERT_EQ(dir.error, "");
  const std::string& comment = dir.value.comment;
  EXPECT_TRUE(comment.starts_with("Vostrelan 1.0.0 · ")) << comment;
  EXPECT_NE(comment.find(" · " + plat::computerName() + "\n"), std::string::npos) << comment;
  const auto manifest = decodeManifestComment(comment);
  ASSERT_TRUE(manifest.has_value()) << comment;
  EXPECT_EQ(manifest->format, 1);
  EXPECT_EQ(manifest->user, plat::userName());
  EXPECT_EQ(manifest->compressor, "zlib deflate");
  EXPECT_EQ(manifest->level, 5);
  // The creation time is in seconds since the epoch, and a minute's difference allows for a slow
  // run.
  EXPECT_NEAR(static_cast<double>(manifest->created), static_cast<double>(std::time(nullptr)), 60);
  std::vector<std::string> items;
  for (const auto& i : manifest->items) {
    items.push_back(i.top + "|" + i.kind + "|" + i.browser + "|" + std::to_string(i.bookmarks) + "|" + i.key + "|" +
                    i.path + "|" + std::to_string(i.files) + "|" + std::to_string(i.bytes));
  }
  // Fields are top, kind, browser, bookmarks, key, path, files and bytes. Documents gives 2|8
  // because a.txt has 5 bytes and sub/b.txt has 3. The browser's byte count is taken from the
  // manifest itself, so it proves nothing here and gets its own lower bound below.
  const std::vector<std::string> expected = {
      "Chrome 书签|browser|Chrome|1|||1|" + std::to_string(manifest->items[0].bytes),
      "文档|common||0|Documents|" + m.str("profile/Documents") + "|2|8",
      "plan.txt|file||0||" + m.str("data/plan.txt") + "|1|4",
      "proj|folder||0||" + m.str("data/proj") + "|1|1",
      "gone|file||0||" + m.str("data/gone") + "|0|0",
  };
  EXPECT_EQ(items, expected);
  EXPECT_GT(manifest->items[0].bytes, 100);
  ASSERT_EQ(manifest->leftOut.size(), 1u);
  EXPECT_EQ(manifest->leftOut[0].Path, m.str("data/gone"));
  EXPECT_EQ(manifest->leftOutCut, 0);
}

TEST(Manifest, ALongLeftOutListIsCutToFitTheCommentAndSaysHowMuch) {
  ArchiveManifest m;
  m.program = "1.0.0";
  m.localTime = "2026-01-02 03:04";
  // The header is one line and the JSON starts after its line break, so a break inside the
  // computer name would split the header. The encoder has to turn it into a space.
  m.computer = "PC\nwith a break";
  for (int i = 0; i < 50; ++i) m.items.push_back({"top" + std::to_string(i), "folder", "", 0, "", "/a/" + std::string(200, 'p'), i, i});
  // Path and reason alone come to at least 119 bytes an entry, over 590,000 in all, while a zip
  // comment can hold no more than 65,535.
  for (int i = 0; i < 5000; ++i) m.leftOut.push_back({"/left/" + std::to_string(i) + std::string(100, 'x'), "无法读取"});
  const std::string comment = encodeManifestComment(m);
  EXPECT_LE(comment.size(), kManifestCommentLimit);
  EXPECT_GT(comment.size(), kManifestCommentLimit - 300) << "as much as fits";
  EXPECT_TRUE(comment.starts_with("Vostrelan 1.0.0 · 2026-01-02 03:04 · PC with a break\n"));
  const auto back = decodeManifestComment(comment);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->items.size(), 50u);
  EXPECT_EQ(back->items[49].path, m.items[49].path);
  EXPECT_GT(back->leftOut.size(), 100u);
  EXPECT_EQ(back->leftOut.size() + static_cast<std::size_t>(back->leftOutCut), 5000u);
  // The last entry kept is the one at the same position in the input, so the cut takes the tail of
  // the list.
  EXPECT_EQ(back->leftOut.back().Path, m.leftOut[back->leftOut.size() - 1].Path);
}

TEST(Manifest, CommentsThatAreNoManifestGiveNone) {
  // The cases fail at different depths: no header, no second line, text that is not JSON, JSON
  // that is not an object, a format below 1, then fields of the wrong type. One wrong type, even
  // inside an item, rejects the whole manifest.
  for (const std::string comment :
       {"", "made by another tool", "Vostrelan 1.0.0", "Vostrelan 1.0.0 · x\n{not json", "Vostrelan 1\n[1, 2]",
        "Vostrelan 1\n{\"format\": 0}", "Vostrelan 1\n{\"format\": 1, \"items\": \"x\"}",
        "Vostrelan 1\n{\"format\": 1, \"items\": [{\"files\": \"many\"}]}", "Vostrelan 1\n{\"format\": \"one\"}"}) {
    EXPECT_FALSE(decodeManifestComment(comment).has_value()) << comment;
  }
  const auto minimal = decodeManifestComment("Vostrelan 9\n{\"format\": 2, \"future\": true}");
  ASSERT_TRUE(minimal.has_value()) << "a later format's fields beyond these are ignored";
  EXPECT_EQ(minimal->format, 2);
  EXPECT_TRUE(minimal->items.empty());
}
