// Files of a walked folder opened later from the walk's relative paths (plat::TreeFiles).
#include <gtest/gtest.h>

#include <algorithm>

#ifndef _WIN32
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "platform/platform.h"
#include "test_support.h"

namespace {

// The regular files of a walk, in its order.
std::vector<std::string> walkedFiles(const std::string& root) {
  std::vector<std::string> files;
  plat::walkTree(root, [&](const plat::WalkEntry& e) {
    if (e.isRegular) files.push_back(e.relative);
  }, true);
  return files;
}

// The file's content, or "<refused: message>".
std::string openAndRead(plat::TreeFiles& tree, const std::string& relative) {
  plat::InputFile file;
  if (!tree.open(relative, file)) return "<refused: " + plat::lastErrorMessage() + ">";
  std::string content;
  char buffer[4096];
  for (std::ptrdiff_t n; (n = file.read(buffer, sizeof buffer)) > 0;) content.append(buffer, n);
  return content;
}

// A small tree whose files hold their own relative paths.
const std::vector<std::string> kFiles = {"a.txt", "b/c/deep.txt", "b/inner.txt", "b/z.txt",
                                         "e/f.txt", "中文/名.txt"};
void makeTree(const fs::path& root) {
  for (const auto& f : kFiles) writeFile(root / pathOf(f), f);
  fs::create_directories(root / "empty");
}

TEST(TreeFiles, OpensEveryWalkedFileInAnyOrder) {
  TempDir dir;
  makeTree(dir.path() / "tree");
  makeTree(dir.path() / "real");
  makeDirectoryLink(dir.path() / "real", dir.path() / "root-link");
  for (const char* root : {"tree", "root-link"}) {  // a root that is a link is followed
    SCOPED_TRACE(root);
    const std::vector<std::string> walked = walkedFiles(dir.str(root));
    ASSERT_EQ(walked, kFiles);
    std::vector<std::string> reversed(walked.rbegin(), walked.rend());
    const std::vector<std::string> jumping = {"b/c/deep.txt", "a.txt", "b/c/deep.txt", "中文/名.txt",
                                              "b/inner.txt", "e/f.txt", "b/c/deep.txt"};
    for (const auto& order : {walked, reversed, jumping}) {
      plat::TreeFiles tree(dir.str(root));
      for (const auto& relative : order) EXPECT_EQ(openAndRead(tree, relative), relative);
    }
  }
}

TEST(TreeFiles, RefusesWhatIsNoWalkedFile) {
  TempDir dir;
  makeTree(dir.path() / "tree");
  writeFile(dir.path() / "outside.txt", "outside");
  const std::string root = dir.str("tree");
  plat::InputFile probe;
  ASSERT_FALSE(probe.open(dir.str("tree/gone.txt")));
  const std::string notFound = plat::lastErrorMessage();
#ifndef _WIN32
  EXPECT_EQ(notFound, std::strerror(ENOENT));
#endif
  ASSERT_FALSE(probe.open(dir.str("tree/gone/x.txt")));
  const std::string folderNotFound = plat::lastErrorMessage();
  struct Case {
    const char* relative;
    std::string message;  // "" when any message will do
  } cases[] = {
      {"gone.txt", notFound},
      {"gone/x.txt", folderNotFound},
      {"b/c/gone.txt", notFound},
      {"b", ""},
      {"empty", ""},
      {"../outside.txt", ""},
      {"b/../../outside.txt", ""},
      {"b//inner.txt", ""},
      {"b/./inner.txt", ""},
  };
  plat::TreeFiles tree(root);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.relative);
    const std::string got = openAndRead(tree, c.relative);
    EXPECT_TRUE(got.starts_with("<refused: ")) << got;
    if (!c.message.empty()) {
      EXPECT_EQ(got, "<refused: " + c.message + ">");
    }
    EXPECT_EQ(openAndRead(tree, "b/c/deep.txt"), "b/c/deep.txt");  // a refusal leaves it usable
  }
}

#ifndef _WIN32
// Swapped after the walk: whatever takes a walked name's place, no link is followed, and a
// FIFO does not block.
TEST(TreeFiles, NothingSwappedInAfterTheWalkIsFollowed) {
  struct Case {
    const char* what;
    const char* opened;    // opened before the swap, so that its folders are held ("" none)
    const char* replaced;  // by a link to outside/ (a folder) or outside/secret.txt (a file)
    const char* relative;  // opened after it
    std::vector<int> errors;  // it fails with one of these; none: it may open the moved file
  } cases[] = {
      {"a folder", "", "b", "b/inner.txt", {ELOOP, ENOTDIR}},
      {"a folder below a held one", "b/inner.txt", "b/c", "b/c/deep.txt", {ELOOP, ENOTDIR}},
      {"a folder after a deeper file", "b/c/deep.txt", "e", "e/f.txt", {ELOOP, ENOTDIR}},
      {"a held folder", "b/inner.txt", "b", "b/z.txt", {}},
      {"a file", "", "a.txt", "a.txt", {ELOOP}},
      {"a file in a held folder", "b/inner.txt", "b/z.txt", "b/z.txt", {ELOOP}},
      {"a file by a FIFO", "", "b/z.txt", "b/z.txt", {EINVAL}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path root = dir.path() / "tree";
    makeTree(root);
    for (const char* name : {"inner.txt", "deep.txt", "f.txt", "z.txt", "secret.txt"}) {
      writeFile(dir.path() / "outside" / name, "outside");
    }
    ASSERT_EQ(walkedFiles(root.string()), kFiles);
    plat::TreeFiles tree(root.string());
    if (*c.opened) {
      EXPECT_EQ(openAndRead(tree, c.opened), c.opened);
    }
    const fs::path replaced = root / c.replaced;
    const bool folder = fs::is_directory(replaced);
    fs::rename(replaced, dir.path() / "moved");
    if (std::string_view(c.what).ends_with("FIFO")) ASSERT_EQ(mkfifo(replaced.c_str(), 0644), 0);
    else if (folder) fs::create_directory_symlink(dir.path() / "outside", replaced);
    else fs::create_symlink(dir.path() / "outside/secret.txt", replaced);
    const std::string got = openAndRead(tree, c.relative);
    EXPECT_NE(got, "outside");
    if (c.errors.empty()) {
      EXPECT_EQ(got, c.relative);
    } else {
      EXPECT_TRUE(std::any_of(c.errors.begin(), c.errors.end(), [&](int e) {
        return got == "<refused: " + std::string(std::strerror(e)) + ">";
      })) << got;
    }
    EXPECT_EQ(openAndRead(tree, "中文/名.txt"), "中文/名.txt");
  }
}

// Far deeper than a path the system takes in one piece, with a file in every folder: each
// opens in any order, and the handles held stay bounded.
TEST(TreeFiles, DeepTreeOpensWithFewHandles) {
  TempDir dir;
  constexpr int kDepth = 60;
  const std::string name(100, 'd');
  fs::create_directories(dir.path() / "deep");
  int fd = ::open((dir.path() / "deep").c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  for (int level = 1; level <= kDepth; ++level) {
    ASSERT_EQ(::mkdirat(fd, name.c_str(), 0755), 0) << level;
    int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(fd);
    ASSERT_GE(next, 0) << level;
    fd = next;
    const std::string content = std::to_string(level);
    int f = ::openat(fd, "f.txt", O_WRONLY | O_CREAT, 0644);
    ASSERT_EQ(::write(f, content.data(), content.size()), static_cast<ssize_t>(content.size()));
    ::close(f);
  }
  ::close(fd);
  const auto openHandles = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{});
  };
  const std::vector<std::string> walked = walkedFiles(dir.str("deep"));
  ASSERT_EQ(walked.size(), static_cast<std::size_t>(kDepth));
  ASSERT_GT(walked.front().size(), static_cast<std::size_t>(PATH_MAX));
  std::vector<std::string> shuffled = walked;  // climbs far and back down again
  for (std::size_t i = 0; i + 1 < shuffled.size(); i += 2) std::swap(shuffled[i], shuffled[shuffled.size() - 1 - i]);
  const auto before = openHandles();
  for (const auto& order : {walked, shuffled}) {
    plat::TreeFiles tree(dir.str("deep"));
    std::size_t most = 0;
    for (const auto& relative : order) {
      const auto depth = std::count(relative.begin(), relative.end(), '/');
      EXPECT_EQ(openAndRead(tree, relative), std::to_string(depth)) << depth;
      most = std::max<std::size_t>(most, openHandles() - before);
    }
    EXPECT_LE(most, 48u);  // as many as a walk holds
  }
  EXPECT_EQ(openHandles(), before);
  runCommand("rm -rf '" + dir.str("deep") + "'");  // a path this long is beyond fs::remove_all
}
#endif

}  // namespace
