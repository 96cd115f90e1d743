// Size texts, folder totals and name cleaning.
#include <gtest/gtest.h>
#include <unistd.h>

#include "core/file_names.h"
#include "core/sizes.h"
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
