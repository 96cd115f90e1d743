// Times backup runs against `zip -5 -r -q` over the same sources, with their CPU time,
// peak memory and archive sizes, and the share of the check of the written archive.
//
//   backup_bench [--dir DIR] [--runs N] [--case tree|small|big|repeat|repeat10|links]... [--size-mb N] [--files N]
//
// The cases (all unless --case names some):
//   tree   600 MiB in 2 000 files, half text and half random bytes, up to four folders deep
//   small  200 MiB in 50 000 files of the same mix
//   big    one 2 GiB file, a 1 MiB block (half random bytes, half text) repeated
//   repeat    the tree case repeated over an archive of the same files in the destination:
//             nothing changed (unchanged files are taken over from it)
//   repeat10  the same with 10 % of the files changed since
//   links  a folder of 30 000 links to a folder, each left out with its reason: the run as the
//          window's page receives it (every status through the bridge's encoding, as the shells
//          send it) against the command line's (no page), and against sending the whole
//          left-out list with every status as the window once did
// --size-mb and --files change every chosen case (for a quick look). Each backup runs
// StartBackup in a process of its own (this program again), so its peak resident set
// is the run's own; zip's comes the same way. The two alternate --runs times (1) and the
// best of each is compared. Everything lives in a folder under DIR ($TMPDIR or /tmp)
// that is removed at the end.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/app.h"
#include "page/manifest_json.h"
#include "page/run_status.h"
#include "bench_sources.h"
#include "bench_util.h"

namespace {

namespace fs = bench::fs;
using bench::Measured;
using bench::measureChild;
using bench::makeTree;
using bench::TextMaker;
using bench::fillRandom;
using Clock = std::chrono::steady_clock;

constexpr double kMiB = 1024.0 * 1024.0;

// A file of `totalBytes` that repeats one 1 MiB block: half random bytes, half text.
bool makeBigFile(const std::string& path, uint64_t totalBytes) {
  std::mt19937_64 rng(0xB16F11E);
  TextMaker text(rng);
  std::string block;
  fillRandom(rng, block, 512 * 1024);
  text.fill(block, 1024 * 1024);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = true;
  for (uint64_t written = 0; ok && written < totalBytes; written += block.size()) {
    std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(block.size(), totalBytes - written));
    ok = std::fwrite(block.data(), 1, n, f) == n;
  }
  return std::fclose(f) == 0 && ok;
}

// The earlier archive a repeat case keeps in the destination, named older than any run's.
constexpr const char* kEarlierArchive = "Vostrelan_2000-01-01_0000.zip";

// The one archive StartBackup left in `dest` (the earlier one aside), or "".
std::string findArchive(const std::string& dest) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dest, ec)) {
    if (e.path().extension() == ".zip" && e.path().filename() != kEarlierArchive) return e.path().string();
  }
  return "";
}

bool enoughSpace(const std::string& base, double needBytes) {
  std::error_code ec;
  auto space = fs::space(base, ec);
  if (ec) {
    std::fprintf(stderr, "cannot query free space of %s: %s\n", base.c_str(), ec.message().c_str());
    return false;
  }
  if (static_cast<double>(space.available) >= needBytes) return true;
  std::fprintf(stderr, "not enough free space under %s: %.1f GiB free, about %.1f GiB needed; "
                       "choose another --dir or a smaller --size-mb\n",
               base.c_str(), space.available / kMiB / 1024, needBytes / kMiB / 1024);
  return false;
}

// The child's side: one StartBackup of `source` into `dest`.
int backupChild(const std::string& source, const std::string& dest) {
  App app;
  // As the programs do: a manifest written, and an earlier archive's read for a repeat.
  app.setManifestEncoder(encodeManifestComment, decodeManifestComment);
  if (auto error = app.AddCustomPath(source); !error.empty()) {
    std::fprintf(stderr, "AddCustomPath failed: %s\n", error.c_str());
    return 1;
  }
  // The check of the written archive ("校验中...") is timed within the run.
  const auto start = Clock::now();
  Clock::time_point checkStart{};
  app.setProgressListener([&](const BackupProgress& p) {
    if (p.Current == "校验中..." && checkStart == Clock::time_point{}) checkStart = Clock::now();
  });
  BackupProgress result = app.StartBackup(dest);
  if (!result.Error.empty()) {
    std::fprintf(stderr, "StartBackup failed: %s\n", result.Error.c_str());
    return 1;
  }
  if (checkStart != Clock::time_point{}) {
    const double run = bench::secondsSince(start), check = bench::secondsSince(checkStart);
    std::fprintf(stderr, "    the archive's check: %.2f s of the run's %.2f s (%.1f %%)\n", check, run,
                 100 * check / run);
  }
  return 0;
}

long long takeFileSize(const std::string& path) {
  std::error_code ec, ignored;
  auto size = static_cast<long long>(fs::file_size(path, ec));
  fs::remove(path, ignored);  // frees the space before anything else is written
  return ec ? -1 : size;
}

Measured runBackup(const std::string& self, const std::string& source, const std::string& dest) {
  Measured m = measureChild({self, "--backup-child", source, dest});
  const std::string archive = findArchive(dest);
  m.archiveBytes = archive.empty() ? -1 : takeFileSize(archive);
  m.ok = m.ok && m.archiveBytes > 0;
  if (!m.ok) std::fprintf(stderr, "the backup failed\n");
  return m;
}

// StartBackup flushes its archive to the device before it returns; zip does not, so
// zip's time is also given with an fsync of its archive.
Measured runZip(const std::string& work, const std::string& source, double& syncedSeconds) {
  Measured m = measureChild({"zip", "-5", "-r", "-q", "out.zip", fs::path(source).filename().string()}, work);
  const std::string zipPath = work + "/out.zip";
  auto start = Clock::now();
  int fd = ::open(zipPath.c_str(), O_RDONLY);
  if (fd >= 0) ::fsync(fd), ::close(fd);
  syncedSeconds = m.seconds + bench::secondsSince(start);
  m.archiveBytes = takeFileSize(zipPath);
  m.ok = m.ok && m.archiveBytes > 0;
  if (!m.ok) std::fprintf(stderr, "zip failed\n");
  return m;
}

struct Case {
  std::string name;
  uint64_t bytes;
  int files;           // 0: one big file
  double speedGoal;    // times faster than zip
  int repeat = -1;     // a repeat over an earlier archive: the percent of files changed since
};

// A repeat case's earlier archive: one untimed run, named older than any, then `percent` of
// the files changed (one byte more). The files are at least two seconds older than that run.
bool prepareRepeat(const std::string& self, const std::string& source, const std::string& dest, int percent) {
  std::this_thread::sleep_for(std::chrono::seconds(3));
  if (!measureChild({self, "--backup-child", source, dest}).ok) return false;
  const std::string first = findArchive(dest);
  std::error_code ec;
  fs::rename(first, fs::path(dest) / kEarlierArchive, ec);
  if (first.empty() || ec) return false;
  int n = 0, changed = 0;
  for (const auto& e : fs::recursive_directory_iterator(source, ec)) {
    if (!e.is_regular_file() || percent <= 0 || n++ % (100 / percent) != 0) continue;
    std::ofstream(e.path(), std::ios::app) << 'x';
    ++changed;
  }
  std::printf("  earlier archive written; %d files changed since\n", changed);
  return true;
}

void printRun(const char* who, const Measured& m) {
  std::printf("    %-11s %7.2f s  CPU %7.2f s  peak %6.1f MiB  archive %9.1f MiB  (others kept %.1f cores busy)\n",
              who, m.seconds, m.cpuSeconds, m.peakMiB, m.archiveBytes / kMiB, m.othersCores);
}

int runCase(const std::string& self, const std::string& base, const Case& c, int runs) {
  if (!enoughSpace(base, c.bytes * (c.repeat >= 0 ? 2.6 : 1.8) + 256 * kMiB)) return 1;
  bench::TempFolder work(base, "vostrelan-backup-bench");
  if (!work.ok()) {
    std::fprintf(stderr, "cannot create a folder under %s\n", base.c_str());
    return 1;
  }
  const std::string source = work.path() + (c.files ? "/tree" : "/大文件.bin"), dest = work.path() + "/dest";
  auto start = Clock::now();
  const bool made = c.files ? makeTree(source, c.bytes, c.files) >= 0 : makeBigFile(source, c.bytes);
  if (!made) {
    std::fprintf(stderr, "cannot write the sources under %s\n", work.path().c_str());
    return 1;
  }
  ::sync();  // neither run should pay for the other's or the generator's write-back
  std::printf("\n== %s: %.1f MiB in %d file(s), written in %.1f s under %s\n", c.name.c_str(),
              c.bytes / kMiB, c.files ? c.files : 1, bench::secondsSince(start), work.path().c_str());

  if (c.repeat >= 0 && !prepareRepeat(self, source, dest, c.repeat)) {
    std::fprintf(stderr, "the earlier archive could not be written\n");
    return 1;
  }
  // Alternating runs, so that a change in the machine's load touches both sides alike.
  Measured best, zipBest;
  double zipSyncedBest = 1e9;
  best.seconds = zipBest.seconds = 1e9;
  for (int r = 1; r <= runs; ++r) {
    std::printf("  run %d\n", r);
    const Measured ours = runBackup(self, source, dest);
    if (!ours.ok) return 1;
    printRun("StartBackup", ours);
    ::sync();
    double synced = 0;
    const Measured zip = runZip(work.path(), source, synced);
    if (!zip.ok) return 1;
    printRun("zip -5", zip);
    std::printf("    zip -5 with an fsync of its archive: %.2f s\n", synced);
    ::sync();
    if (ours.seconds < best.seconds) best = ours;
    if (zip.seconds < zipBest.seconds) zipBest = zip;
    zipSyncedBest = std::min(zipSyncedBest, synced);
  }
  const double sizeRatio = static_cast<double>(best.archiveBytes) / zipBest.archiveBytes;
  std::printf("  %s, best of %d: StartBackup %.2f s (%.1f MiB/s), zip %.2f s: %.2fx as fast as zip "
              "(%.2fx against zip + fsync; goal %.1fx)\n",
              c.name.c_str(), runs, best.seconds, c.bytes / kMiB / best.seconds, zipBest.seconds,
              zipBest.seconds / best.seconds, zipSyncedBest / best.seconds, c.speedGoal);
  std::printf("  %s: CPU time %.2f s against zip's %.2f s (%.2fx); archive %+.2f %% against zip's "
              "(goal at most +1 %%); peak memory %.1f MiB (goal under 64 MiB)\n",
              c.name.c_str(), best.cpuSeconds, zipBest.cpuSeconds, best.cpuSeconds / zipBest.cpuSeconds,
              (sizeRatio - 1) * 100, best.peakMiB);
  return 0;
}

// One run over the links folder. `page`: each status goes through the page's feed (or, with
// `whole`, is encoded with every row so far); the texts' sizes are summed as the page gets them.
struct LinksRun {
  double seconds = 0;
  int messages = 0;
  double mebibytes = 0;
  std::size_t rows = 0;
  bool ok = false;
};

enum class StatusPath { CommandLine, Page, WholeList };

LinksRun runLinks(const std::string& folder, const std::string& dest, StatusPath path) {
  App app;
  LinksRun r;
  if (!app.AddCustomPath(folder).empty()) return r;
  RunStatusFeed feed;
  StatusThrottle throttle;
  if (path != StatusPath::CommandLine) {
    app.setRunListener([&](const RunStatus& s) {
      std::string script;
      if (path == StatusPath::Page) script = feed.next(s);
      else if (throttle.admit(s)) script = runStatusScript(s);
      if (script.empty()) return;
      ++r.messages;
      r.mebibytes += script.size() / kMiB;
    });
  }
  const auto start = Clock::now();
  const RunStatus outcome = app.backupTo(dest);
  r.seconds = bench::secondsSince(start);
  r.rows = outcome.leftOut.size();
  r.ok = outcome.progress.Error.empty();
  std::error_code ec;
  fs::remove_all(dest, ec);
  return r;
}

int runLinksCase(const std::string& base, int links, int runs) {
  bench::TempFolder work(base, "vostrelan-links-bench");
  if (!work.ok()) return 1;
  const std::string folder = work.path() + "/链接", target = work.path() + "/target";
  std::error_code ec;
  fs::create_directories(folder, ec);
  fs::create_directories(target, ec);
  for (int i = 0; i < links && !ec; ++i) fs::create_directory_symlink(target, folder + "/l" + std::to_string(i), ec);
  if (ec) {
    std::fprintf(stderr, "cannot make the links under %s: %s\n", work.path().c_str(), ec.message().c_str());
    return 1;
  }
  std::printf("\n== links: %d links to a folder, each left out\n", links);
  const struct {
    const char* name;
    StatusPath path;
  } paths[] = {{"command line", StatusPath::CommandLine},
               {"page", StatusPath::Page},
               {"page, whole list each time", StatusPath::WholeList}};
  double best[3] = {1e9, 1e9, 1e9};
  for (int r = 1; r <= runs; ++r) {
    for (int k = 0; k < 3; ++k) {
      const LinksRun run = runLinks(folder, work.path() + "/dest", paths[k].path);
      if (!run.ok || run.rows != std::size_t(links)) {
        std::fprintf(stderr, "the %s run failed or lost rows (%zu)\n", paths[k].name, run.rows);
        return 1;
      }
      std::printf("  run %d  %-27s %6.2f s  %4d messages  %8.2f MiB to the page\n", r, paths[k].name,
                  run.seconds, run.messages, run.mebibytes);
      best[k] = std::min(best[k], run.seconds);
    }
  }
  std::printf("  links, best of %d: page %.2f s against the command line's %.2f s: %.2fx (goal at most "
              "2x); the whole list each time: %.2fx\n",
              runs, best[1], best[0], best[1] / best[0], best[2] / best[0]);
  return 0;
}

void usage(const char* self) {
  std::fprintf(stderr,
               "usage: %s [--dir DIR] [--runs N] [--case tree|small|big|repeat|repeat10|links]... [--size-mb N] [--files N]\n"
               "DIR defaults to $TMPDIR or /tmp\n",
               self);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--backup-child") return backupChild(argv[2], argv[3]);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each figure as soon as it is known, even into a file
  const std::vector<Case> all = {
      {"tree", 600ull << 20, 2000, 1.8},
      {"small", 200ull << 20, 50000, 1.4},
      {"big", 2048ull << 20, 0, 1.8},
      {"repeat", 600ull << 20, 2000, 10.0, 0},
      {"repeat10", 600ull << 20, 2000, 4.0, 10},
      {"links", 0, 30000, 2.0},
  };
  std::string base = bench::defaultBase();
  long sizeMb = -1, files = -1, runs = 1;
  std::vector<Case> chosen;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool hasValue = i + 1 < argc;
    if (arg == "--dir" && hasValue) base = argv[++i];
    else if (arg == "--size-mb" && hasValue) sizeMb = std::atol(argv[++i]);
    else if (arg == "--files" && hasValue) files = std::atol(argv[++i]);
    else if (arg == "--runs" && hasValue) runs = std::atol(argv[++i]);
    else if (arg == "--case" && hasValue) {
      std::string name = argv[++i];
      auto it = std::find_if(all.begin(), all.end(), [&](const Case& c) { return c.name == name; });
      if (it == all.end()) {
        usage(argv[0]);
        return 2;
      }
      chosen.push_back(*it);
    } else {
      usage(argv[0]);
      return 2;
    }
  }
  if (chosen.empty()) chosen = all;
  if (sizeMb == 0 || files == 0 || runs < 1) {
    usage(argv[0]);
    return 2;
  }
  if (std::system("command -v zip >/dev/null 2>&1") != 0) {
    std::fprintf(stderr, "zip is needed (Debian package \"zip\")\n");
    return 1;
  }
  std::printf("Machine: %u hardware threads\n", std::thread::hardware_concurrency());
  const std::string self = fs::canonical("/proc/self/exe").string();
  for (Case c : chosen) {
    if (sizeMb > 0) c.bytes = static_cast<uint64_t>(sizeMb) << 20;
    if (files > 0 && c.files > 0) c.files = static_cast<int>(files);
    if (c.name == "links") {
      if (runLinksCase(base, c.files, static_cast<int>(runs)) != 0) return 1;
      continue;
    }
    if (runCase(self, base, c, static_cast<int>(runs)) != 0) return 1;
  }
  return 0;
}
