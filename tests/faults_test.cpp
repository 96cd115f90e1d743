// Faults a real disk shows, through the real run: archives damaged after writing, sources
// and destinations that change under the run, odd names and broken browser stores.
// POSIX only: the faults are made with the system's own semantics (open files unlinked,
// permission bits, names that are not UTF-8).
#ifndef _WIN32
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <random>

#include "core/app.h"
#include "platform/platform.h"
#include "test_support.h"

namespace {

// A user profile, browser folders and a private temporary folder.
struct Machine {
  TempDir dir;
  EnvVar profile{"USERPROFILE", dir.str("profile")};
  EnvVar local{"LOCALAPPDATA", dir.str("local")};
  EnvVar roaming{"APPDATA", dir.str("roaming")};
  EnvVar tmp{"TMPDIR", dir.str("tmp")};
  Machine() { fs::create_directories(dir.path() / "tmp"); }
  fs::path operator/(const std::string& sub) const { return dir.path() / pathOf(sub); }
  std::string str(const std::string& sub) const { return dir.str(sub); }
};

std::string randomBytes(std::size_t size, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::string s(size, '\0');
  for (auto& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

// Runs `act` once, on the first progress record for which `when` holds.
void actOnce(App& app, std::function<bool(const BackupProgress&)> when, std::function<void()> act) {
  auto done = std::make_shared<bool>(false);
  app.setProgressListener([=](const BackupProgress& p) {
    if (!*done && when(p)) {
      *done = true;
      act();
    }
  });
}

fs::path partFileIn(const fs::path& dest) {
  for (const auto& e : fs::directory_iterator(dest)) {
    if (e.path().extension() == ".part") return e.path();
  }
  ADD_FAILURE() << "no temporary archive in " << dest;
  return {};
}

// A disk that loses or changes bytes after the writer has finished: when the check of
// the written archive begins, the temporary archive is damaged behind the run's back.
TEST(FaultsAfterWriting, DamagedArchiveIsReportedAndNothingIsKept) {
  const struct {
    const char* what;
    std::function<void(std::string&)> damage;
  } cases[] = {
      {"one flipped byte", [](std::string& b) { b[b.size() / 2] ^= 0x10; }},
      {"a dropped block", [](std::string& b) { b.erase(4096, 4096); }},
      {"a cut file", [](std::string& b) { b.resize(b.size() - 100); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m;
    writeFile(m / "src/noise.bin", randomBytes(30000, 1));
    writeFile(m / "src/text.txt", std::string(50000, 't'));
    const fs::path dest = m / "out";
    const std::vector<std::string> earlier = {"Vostrelan_" + plat::localStamp() + ".zip"};
    writeFile(dest / earlier[0], "the earlier archive");
    App app;
    ASSERT_EQ(app.AddCustomPath(m.str("src")), "");
    actOnce(app, [](const BackupProgress& p) { return p.Current == "校验中..."; }, [&] {
      const fs::path part = partFileIn(dest);
      std::string bytes = readFile(part);
      c.damage(bytes);
      writeFile(part, bytes);
    });
    const BackupProgress p = app.StartBackup(dest.string());
    EXPECT_TRUE(p.Error.starts_with("备份校验失败: ")) << p.Error;
    EXPECT_TRUE(p.Finished);
    EXPECT_EQ(p.Percent, 0);
    EXPECT_EQ(p.Current, "");
    EXPECT_EQ(listTree(dest), earlier) << "the damaged archive is removed";
    EXPECT_EQ(readFile(dest / earlier[0]), "the earlier archive");
    EXPECT_TRUE(listTree(m / "tmp").empty());
  }
}

}  // namespace
#endif
