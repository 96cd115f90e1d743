// The backup's read-ahead: files read from an earlier walk's records, as they are when read,
// never through a link and never blocking on a FIFO; slots passed over dropped; a stop mid-way.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "core/read_ahead.h"
#include "test_support.h"

namespace {

using Want = ReadAhead::Want;

// Holds the reader at its first plan until the test lets it go.
class Gate {
 public:
  void wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return open_; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

std::string rest(plat::InputFile& file) {
  std::string out;
  char buf[4096];
  for (std::ptrdiff_t n; (n = file.read(buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  return out;
}

TEST(ReadAhead, FilesAreReadAsTheyAreWhenReadNotAsTheWalkSawThem) {
  TempDir dir;
  const fs::path root = dir.path() / "src";
  writeFile(dir.path() / "secret.txt", "not to be read");
  const struct {
    const char* name;
    std::string before;
    std::function<void(const fs::path&)> change;
    bool opens;
    std::string read;   // what the slot holds, and after it what is left to read
    std::string after;
  } cases[] = {
      {"same.txt", "alpha", nullptr, true, "alpha", ""},
      {"grown.txt", "abc", [](const fs::path& f) { writeFile(f, "abcdefgh"); }, true, "abcd", "efgh"},
      {"shrunk.txt", "abcdefgh", [](const fs::path& f) { writeFile(f, "ab"); }, true, "ab", ""},
      {"gone.txt", "x", [](const fs::path& f) { fs::remove(f); }, false, "", ""},
#ifndef _WIN32
      {"fifo.txt", "x", [](const fs::path& f) { fs::remove(f), ::mkfifo(f.c_str(), 0600); }, false, "", ""},
      {"link.txt", "x", [&](const fs::path& f) { fs::remove(f), fs::create_symlink(dir.path() / "secret.txt", f); },
       false, "", ""},
      {"sub/below-a-link.txt", "x", [&](const fs::path& f) {
         fs::rename(f.parent_path(), dir.path() / "moved");
         fs::create_directory_symlink(dir.path(), f.parent_path());
         writeFile(dir.path() / "below-a-link.txt", "not to be read");
       }, false, "", ""},
#endif
  };
  for (const auto& c : cases) writeFile(root / c.name, c.before);
  std::vector<plat::WalkEntry> walked;
  plat::walkTree(root.string(), [&](const plat::WalkEntry& e) {
    if (e.isRegular) walked.push_back(e);
  });
  ASSERT_EQ(walked.size(), std::size(cases));
  Gate gate;
  ReadAhead ahead(walked.size(), [&](std::size_t key) {
    if (key == 0) gate.wait();
    Want want;
    want.kind = Want::Kind::File;
    want.root = root.string();
    want.relative = walked[key].relative;
    want.size = walked[key].size;
    return want;
  }, nullptr, 1);
  for (const auto& c : cases) {
    if (c.change) c.change(root / c.name);
  }
  gate.open();
  for (std::size_t key = 0; key < walked.size(); ++key) {
    SCOPED_TRACE(walked[key].relative);
    const auto& c = *std::find_if(std::begin(cases), std::end(cases), [&](const auto& c) { return walked[key].relative == c.name; });
    auto slot = ahead.take(key);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->opened, c.opens) << slot->error;
    if (!c.opens) {
      EXPECT_NE(slot->error, "");
      EXPECT_TRUE(slot->data.empty());
      continue;
    }
    EXPECT_EQ(std::string(slot->data.begin(), slot->data.end()), c.read);
    EXPECT_EQ(slot->ended, c.after.empty() && static_cast<int64_t>(c.read.size()) <= walked[key].size);
    if (!slot->ended) {
      EXPECT_EQ(rest(slot->file), c.after);
    }
  }
}

TEST(ReadAhead, SlotsPassedOverAreDroppedAndAStopMidWayEndsTheReader) {
  TempDir dir;
  writeFile(dir.path() / "a.txt", "alpha");
  // Odd keys want nothing; far more keys than the read-ahead holds at once.
  constexpr std::size_t kKeys = 100000;
  auto ahead = std::make_unique<ReadAhead>(kKeys, [&](std::size_t key) {
    Want want;
    if (key % 2 == 1) return want;
    want.kind = Want::Kind::File;
    want.root = dir.str("a.txt");
    want.size = 5;
    return want;
  }, nullptr, 1);
  const struct {
    std::size_t key;
    bool found;
  } takes[] = {{0, true}, {1, false}, {6, true}, {7, false}, {2000, true}, {2001, false}};
  for (const auto& t : takes) {
    SCOPED_TRACE(t.key);
    auto slot = ahead->take(t.key);
    ASSERT_EQ(slot != nullptr, t.found);
    if (!slot) continue;
    EXPECT_EQ(slot->key, t.key);
    EXPECT_EQ(std::string(slot->data.begin(), slot->data.end()), "alpha");
    EXPECT_TRUE(slot->ended);
  }
  ahead.reset();  // the reader waits for room in the queue: it must end all the same
}

}  // namespace
