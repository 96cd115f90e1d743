// Times a backup run against `zip -5`, and the check of its written archive within it,
// or with --memory shows the run's peak memory.
//
//   backup_bench [--dir DIR] [--size-mb N] [--files N] [--runs N]
//   backup_bench --memory [--dir DIR] [--size-mb N]
//
// Without --memory: a tree of N MiB (600) in --files files (2000), half text and half
// random bytes, four folder levels deep, is archived by StartBackup and by `zip -5 -r -q`,
// alternately --runs times (1), and the best times are compared.
// With --memory: one file of N MiB (2048) is archived and the peak resident set is shown.
// Everything lives in a folder under DIR ($TMPDIR or /tmp) that is removed at the end.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/app.h"
#include "bench_util.h"

namespace {

namespace fs = bench::fs;
using Clock = std::chrono::steady_clock;

constexpr double kMiB = 1024.0 * 1024.0;

// Compressible text: lines of words from a fixed vocabulary, a few of them Chinese.
class TextMaker {
 public:
  explicit TextMaker(std::mt19937_64& rng) : rng_(rng) {
    static const char* const kHan[] = {"备份", "文件", "数据", "目录", "系统", "用户", "配置", "记录"};
    for (int i = 0; i < 3000; ++i) {
      std::string word;
      if (i % 10 == 0) {
        word = std::string(kHan[rng_() % 8]) + kHan[rng_() % 8];
      } else {
        int len = 2 + static_cast<int>(rng_() % 9);
        for (int k = 0; k < len; ++k) word += static_cast<char>('a' + rng_() % 26);
      }
      words_.push_back(word);
    }
  }
  // Appends whole lines until `out` holds at least `size` bytes, then cuts it to `size`.
  void fill(std::string& out, std::size_t size) {
    while (out.size() < size) {
      int n = 4 + static_cast<int>(rng_() % 13);
      for (int k = 0; k < n; ++k) {
        if (k) out += ' ';
        out += words_[rng_() % words_.size()];
      }
      if (rng_() % 8 == 0) out += ", " + std::to_string(rng_() % 100000);
      out += ".\n";
    }
    out.resize(size);
  }

 private:
  std::mt19937_64& rng_;
  std::vector<std::string> words_;
};

void fillRandom(std::mt19937_64& rng, std::string& out, std::size_t size) {
  out.resize((size + 7) / 8 * 8);
  for (std::size_t i = 0; i < out.size(); i += 8) {
    uint64_t v = rng();
    std::memcpy(&out[i], &v, 8);
  }
  out.resize(size);
}

// Log-uniform sizes between 1 and 4096 units, scaled to sum to `total`.
std::vector<std::size_t> fileSizes(std::mt19937_64& rng, int count, uint64_t total) {
  std::vector<double> weights(count);
  double sum = 0;
  for (auto& w : weights) sum += w = std::pow(4096.0, static_cast<double>(rng() >> 11) * 0x1p-53);
  std::vector<std::size_t> sizes;
  for (double w : weights) sizes.push_back(static_cast<std::size_t>(total * (w / sum)));
  return sizes;
}

// 2000 files by default: even ones text, odd ones random, each 0 to 4 folders deep.
// Returns the bytes written, or -1.
long long makeTree(const std::string& root, uint64_t totalBytes, int files) {
  std::mt19937_64 rng(0x7EE5EED);
  TextMaker text(rng);
  const int textFiles = (files + 1) / 2, randomFiles = files / 2;
  auto textSizes = fileSizes(rng, textFiles, totalBytes / 2);
  auto randomSizes = fileSizes(rng, randomFiles, totalBytes - totalBytes / 2);
  static const char* const kLevels[] = {"项目", "docs", "数据", "part"};
  std::string data;
  long long written = 0;
  for (int i = 0; i < files; ++i) {
    fs::path dir = root;
    int depth = static_cast<int>(rng() % 5);
    for (int level = 0; level < depth; ++level) {
      dir /= std::string(kLevels[level]) + std::to_string(rng() % 4);
    }
    std::error_code ec;
    fs::create_directories(dir, ec);
    char name[32];
    std::snprintf(name, sizeof name, i % 2 ? "blob_%04d.bin" : "笔记_%04d.txt", i);
    data.clear();
    if (i % 2) fillRandom(rng, data, randomSizes[i / 2]);
    else text.fill(data, textSizes[i / 2]);
    if (!bench::writeFile((dir / name).string(), data)) return -1;
    written += static_cast<long long>(data.size());
  }
  return written;
}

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

std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The one archive StartBackup left in `dest`, or "".
std::string findArchive(const std::string& dest) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dest, ec)) {
    if (e.path().extension() == ".zip") return e.path().string();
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
  std::printf("Free space under %s: %.1f GiB; this run needs about %.1f GiB\n", base.c_str(),
              space.available / kMiB / 1024, needBytes / kMiB / 1024);
  if (static_cast<double>(space.available) >= needBytes) return true;
  std::fprintf(stderr, "WARNING: not enough free space under %s; choose another --dir or a "
                       "smaller --size-mb\n", base.c_str());
  return false;
}

// User and system processor time of this process so far, all threads.
double processorSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs StartBackup over `source`; returns the archive's size, or -1 after printing the error.
long long runBackup(const std::string& source, const std::string& dest, double& seconds,
                    const std::function<void(const BackupProgress&)>& listener = {}) {
  App app;
  if (auto error = app.AddCustomPath(source); !error.empty()) {
    std::fprintf(stderr, "AddCustomPath failed: %s\n", error.c_str());
    return -1;
  }
  if (listener) app.setProgressListener(listener);
  auto start = Clock::now();
  BackupProgress result = app.StartBackup(dest);
  seconds = bench::secondsSince(start);
  std::string archive = findArchive(dest);
  if (!result.Error.empty() || archive.empty()) {
    std::fprintf(stderr, "StartBackup failed: %s\n", result.Error.c_str());
    return -1;
  }
  std::error_code ec;
  auto size = static_cast<long long>(fs::file_size(archive, ec));
  fs::remove(archive, ec);  // frees the space before anything else is written
  return size;
}

// Runs `zip -5 -r -q out.zip tree` in `work`; returns the archive's size, or -1.
long long runZip(const std::string& work, double& seconds, double& syncedSeconds) {
  const std::string zipPath = work + "/out.zip";
  auto start = Clock::now();
  int rc = std::system(("cd " + quote(work) + " && zip -5 -r -q out.zip tree").c_str());
  seconds = bench::secondsSince(start);
  // StartBackup flushes its archive to the device before it returns; zip does not.
  int fd = ::open(zipPath.c_str(), O_RDONLY);
  if (fd >= 0) ::fsync(fd), ::close(fd);
  syncedSeconds = bench::secondsSince(start);
  std::error_code ec, ignored;
  auto size = static_cast<long long>(fs::file_size(zipPath, ec));
  fs::remove(zipPath, ignored);
  if (rc == 0 && !ec) return size;
  std::fprintf(stderr, "zip failed (status %d)\n", rc);
  return -1;
}

int treeBenchmark(const std::string& work, uint64_t sizeBytes, int files, int runs) {
  const std::string tree = work + "/tree", dest = work + "/dest";
  auto start = Clock::now();
  const long long totalBytes = makeTree(tree, sizeBytes, files);
  if (totalBytes < 0) {
    std::fprintf(stderr, "cannot write the tree under %s\n", tree.c_str());
    return 1;
  }
  ::sync();  // neither run should pay for the other's or the generator's write-back
  std::printf("Tree: %d files, %.1f MiB (half text, half random bytes), written in %.1f s\n",
              files, totalBytes / kMiB, bench::secondsSince(start));
  const bool haveZip = std::system("command -v zip >/dev/null 2>&1") == 0;
  if (!haveZip) std::printf("zip -5: skipped, no zip tool on PATH (Debian package \"zip\")\n");

  // Alternating runs, so that a change in the machine's load touches both sides alike.
  double backupBest = 1e9, zipBest = 1e9, zipSyncedBest = 1e9, checkOfBest = 0;
  long long backupBytes = 0, zipBytes = 0;
  for (int r = 1; r <= runs; ++r) {
    double seconds = 0, synced = 0;
    // The check of the written archive runs from its first report to the run's end. Its
    // processor time too, as the wall-clock share depends on what else the machine runs.
    Clock::time_point checkStart{};
    double cpuAtCheck = 0;
    const double cpuBefore = processorSeconds();
    backupBytes = runBackup(tree, dest, seconds, [&](const BackupProgress& p) {
      if (p.Current != "校验中..." || checkStart != Clock::time_point{}) return;
      checkStart = Clock::now();
      cpuAtCheck = processorSeconds();
    });
    if (backupBytes < 0) return 1;
    const double check = checkStart == Clock::time_point{} ? 0 : bench::secondsSince(checkStart);
    const double cpuRun = processorSeconds() - cpuBefore, cpuCheck = processorSeconds() - cpuAtCheck;
    if (seconds < backupBest) checkOfBest = check;
    backupBest = std::min(backupBest, seconds);
    ::sync();
    std::printf("run %d: StartBackup %.2f s, of which the check of the archive %.2f s (%.1f %%); "
                "processor time %.2f s, of which the check %.2f s (%.1f %%)\n",
                r, seconds, check, 100 * check / seconds, cpuRun, cpuCheck, 100 * cpuCheck / cpuRun);
    if (haveZip) {
      zipBytes = runZip(work, seconds, synced);
      if (zipBytes < 0) return 1;
      zipBest = std::min(zipBest, seconds);
      zipSyncedBest = std::min(zipSyncedBest, synced);
      std::printf("run %d: zip -5 %.2f s (%.2f s with an fsync of its archive)\n", r, seconds, synced);
    }
  }

  std::printf("StartBackup, best of %d: %7.2f s  %6.1f MiB/s  archive %8.1f MiB\n", runs,
              backupBest, totalBytes / kMiB / backupBest, backupBytes / kMiB);
  std::printf("Check of the written archive (\"校验中...\") in that run: %.2f s, %.1f %% of it (goal: at most 10 %%)\n",
              checkOfBest, 100 * checkOfBest / backupBest);
  if (haveZip) {
    std::printf("zip -5 -r -q, best of %d: %7.2f s  %6.1f MiB/s  archive %8.1f MiB\n", runs,
                zipBest, totalBytes / kMiB / zipBest, zipBytes / kMiB);
    std::printf("StartBackup / zip: time %.2fx (%.2fx against zip + fsync), archive size %.3fx\n",
                backupBest / zipBest, backupBest / zipSyncedBest,
                static_cast<double>(backupBytes) / zipBytes);
  }
  bench::printMemory("Peak memory at the end:");
  return 0;
}

int memoryBenchmark(const std::string& work, uint64_t totalBytes) {
  const std::string file = work + "/大文件.bin", dest = work + "/dest";
  auto start = Clock::now();
  if (!makeBigFile(file, totalBytes)) {
    std::fprintf(stderr, "cannot write %s\n", file.c_str());
    return 1;
  }
  ::sync();
  std::printf("File: %.1f MiB (a 1 MiB block repeated: half random bytes, half text), written in "
              "%.1f s\n", totalBytes / kMiB, bench::secondsSince(start));

  bench::printMemory("Before the backup:");
  const long hwmBefore = bench::procStatusKiB("VmHWM");
  long rssMin = -1, rssMax = -1, samples = 0;
  auto sample = [&](const BackupProgress&) {  // one report per percent point
    long rss = bench::procStatusKiB("VmRSS");
    rssMin = rssMin < 0 ? rss : std::min(rssMin, rss);
    rssMax = std::max(rssMax, rss);
    ++samples;
  };
  double seconds = 0;
  long long archiveBytes = runBackup(file, dest, seconds, sample);
  if (archiveBytes < 0) return 1;
  bench::printMemory("After the backup:");
  std::printf("VmRSS during the run: %.1f to %.1f MiB over %ld progress reports\n", rssMin / 1024.0,
              rssMax / 1024.0, samples);
  std::printf("StartBackup: %.2f s, %.1f MiB/s, archive %.1f MiB; peak grew by %.1f MiB "
              "(VmHWM), goal: peak under 32 MiB\n",
              seconds, totalBytes / kMiB / seconds, archiveBytes / kMiB,
              (bench::procStatusKiB("VmHWM") - hwmBefore) / 1024.0);
  return 0;
}

void usage(const char* self) {
  std::fprintf(stderr,
               "usage: %s [--dir DIR] [--size-mb N] [--files N] [--runs N]\n"
               "       %s --memory [--dir DIR] [--size-mb N]\n"
               "DIR defaults to $TMPDIR or /tmp; N MiB defaults to 600 (tree) or 2048 (--memory)\n",
               self, self);
}

}  // namespace

int main(int argc, char** argv) {
  std::string base = bench::defaultBase();
  long sizeMb = -1, files = 2000, runs = 1;
  bool memory = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    bool hasValue = i + 1 < argc;
    if (arg == "--memory") memory = true;
    else if (arg == "--dir" && hasValue) base = argv[++i];
    else if (arg == "--size-mb" && hasValue) sizeMb = std::atol(argv[++i]);
    else if (arg == "--files" && hasValue) files = std::atol(argv[++i]);
    else if (arg == "--runs" && hasValue) runs = std::atol(argv[++i]);
    else {
      usage(argv[0]);
      return 2;
    }
  }
  if (sizeMb < 0) sizeMb = memory ? 2048 : 600;
  if (sizeMb < 1 || files < 1 || runs < 1) {
    usage(argv[0]);
    return 2;
  }
  const uint64_t totalBytes = static_cast<uint64_t>(sizeMb) * 1024 * 1024;

  // The source, plus one archive at a time (the backup's is removed before zip runs).
  if (!enoughSpace(base, totalBytes * 1.7 + 256 * kMiB)) return 1;
  bench::TempFolder work(base, "vostrelan-backup-bench");
  if (!work.ok()) {
    std::fprintf(stderr, "cannot create a folder under %s\n", base.c_str());
    return 1;
  }
  std::printf("Working folder: %s (removed at the end)\n", work.path().c_str());
  return memory ? memoryBenchmark(work.path(), totalBytes)
                : treeBenchmark(work.path(), totalBytes, static_cast<int>(files),
                                static_cast<int>(runs));
}
