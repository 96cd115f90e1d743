// Times restoring an archive into an empty folder against `unzip -q -o` of the same archive,
// with CPU time and peak memory, each in a process of its own.
//
//   restore_bench [--dir DIR] [--runs N] [--case tree|small]... [--size-mb N] [--files N]
//
// The cases (both unless --case names some), the backup benchmark's trees:
//   tree   600 MiB in 2 000 files, half text and half random bytes, up to four folders deep
//   small  200 MiB in 50 000 files of the same mix
// The archive is made once by a backup run; the two sides then alternate --runs times (1),
// each into a fresh empty folder, and the best of each is compared. Everything lives in a
// folder under DIR ($TMPDIR or /tmp) that is removed at the end.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench_sources.h"
#include "bench_util.h"
#include "core/app.h"
#include "core/archive_reader.h"
#include "core/restore.h"
#include "core/restore_places.h"

namespace {

namespace fs = bench::fs;
using bench::Measured;
constexpr double kMiB = 1024.0 * 1024.0;

struct Case {
  std::string name;
  uint64_t bytes;
  int files;
  double speedGoal;  // times as fast as unzip
};

// The child's side: the archive restored under `dest` as the command line restores it.
int restoreChild(const std::string& archive, const std::string& dest) {
  auto dir = readArchiveDirectory(archive);
  if (!dir.ok()) return std::fprintf(stderr, "cannot read the archive: %s\n", dir.error.c_str()), 1;
  const RestorePlaces places = placeUnder(dest, dir.value.entries, {}, nullptr, kWindowsNameRules);
  const RestoreResult r = restoreArchive({archive, places.items, Conflict::Keep, kWindowsNameRules}, dir.value, {});
  if (!r.error.empty() || !r.notRestored.empty()) {
    std::fprintf(stderr, "the restore failed: %s\n", r.error.empty() ? r.notRestored[0].Reason.c_str() : r.error.c_str());
    return 1;
  }
  return 0;
}

std::string makeArchive(const std::string& source, const std::string& dest) {
  App app;
  if (!app.AddCustomPath(source).empty()) return "";
  const RunStatus status = app.backupTo(dest);
  return status.progress.Error.empty() ? status.archivePath : "";
}

void printRun(const char* who, const Measured& m) {
  std::printf("    %-11s %7.2f s  CPU %7.2f s  peak %6.1f MiB  (others kept %.1f cores busy)\n", who, m.seconds,
              m.cpuSeconds, m.peakMiB, m.othersCores);
}

int runCase(const std::string& self, const std::string& base, const Case& c, int runs) {
  bench::TempFolder work(base, "vostrelan-restore-bench");
  if (!work.ok()) return std::fprintf(stderr, "cannot create a folder under %s\n", base.c_str()), 1;
  const std::string source = work.path() + "/tree";
  if (bench::makeTree(source, c.bytes, c.files) < 0) return std::fprintf(stderr, "cannot write the tree\n"), 1;
  const std::string archive = makeArchive(source, work.path() + "/archive");
  if (archive.empty()) return std::fprintf(stderr, "the backup failed\n"), 1;
  std::error_code ec;
  fs::remove_all(source, ec);
  ::sync();
  std::printf("\n== %s: %.1f MiB in %d files, archive %.1f MiB\n", c.name.c_str(), c.bytes / kMiB, c.files,
              fs::file_size(archive) / kMiB);
  Measured best, unzipBest;
  best.seconds = unzipBest.seconds = 1e9;
  const std::string dest = work.path() + "/out";
  for (int r = 1; r <= runs; ++r) {
    std::printf("  run %d\n", r);
    fs::create_directories(dest);
    const Measured ours = bench::measureChild({self, "--restore-child", archive, dest});
    if (!ours.ok) return 1;
    printRun("restore", ours);
    fs::remove_all(dest, ec);
    ::sync();
    fs::create_directories(dest);
    const Measured unzip = bench::measureChild({"unzip", "-q", "-o", archive, "-d", dest});
    if (!unzip.ok) return std::fprintf(stderr, "unzip failed\n"), 1;
    printRun("unzip -q -o", unzip);
    fs::remove_all(dest, ec);
    ::sync();
    if (ours.seconds < best.seconds) best = ours;
    if (unzip.seconds < unzipBest.seconds) unzipBest = unzip;
  }
  std::printf("  %s, best of %d: restore %.2f s (%.1f MiB/s), unzip %.2f s: %.2fx as fast as unzip (goal %.1fx); "
              "CPU %.2f s against %.2f s; peak memory %.1f MiB (goal under 64 MiB)\n",
              c.name.c_str(), runs, best.seconds, c.bytes / kMiB / best.seconds, unzipBest.seconds,
              unzipBest.seconds / best.seconds, c.speedGoal, best.cpuSeconds, unzipBest.cpuSeconds, best.peakMiB);
  return 0;
}

void usage(const char* self) {
  std::fprintf(stderr, "usage: %s [--dir DIR] [--runs N] [--case tree|small]... [--size-mb N] [--files N]\n", self);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--restore-child") return restoreChild(argv[2], argv[3]);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const std::vector<Case> all = {{"tree", 600ull << 20, 2000, 1.5}, {"small", 200ull << 20, 50000, 1.0}};
  std::string base = bench::defaultBase();
  long sizeMb = -1, files = -1, runs = 1;
  std::vector<Case> chosen;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--dir" && hasValue) base = argv[++i];
    else if (arg == "--size-mb" && hasValue) sizeMb = std::atol(argv[++i]);
    else if (arg == "--files" && hasValue) files = std::atol(argv[++i]);
    else if (arg == "--runs" && hasValue) runs = std::atol(argv[++i]);
    else if (arg == "--case" && hasValue) {
      const std::string name = argv[++i];
      const auto it = std::find_if(all.begin(), all.end(), [&](const Case& c) { return c.name == name; });
      if (it == all.end()) return usage(argv[0]), 2;
      chosen.push_back(*it);
    } else {
      return usage(argv[0]), 2;
    }
  }
  if (chosen.empty()) chosen = all;
  if (sizeMb == 0 || files == 0 || runs < 1) return usage(argv[0]), 2;
  if (std::system("command -v unzip >/dev/null 2>&1") != 0) {
    return std::fprintf(stderr, "unzip is needed (Debian package \"unzip\")\n"), 1;
  }
  std::printf("Machine: %u hardware threads\n", std::thread::hardware_concurrency());
  const std::string self = fs::canonical("/proc/self/exe").string();
  for (Case c : chosen) {
    if (sizeMb > 0) c.bytes = static_cast<uint64_t>(sizeMb) << 20;
    if (files > 0) c.files = static_cast<int>(files);
    if (runCase(self, base, c, static_cast<int>(runs)) != 0) return 1;
  }
  return 0;
}
