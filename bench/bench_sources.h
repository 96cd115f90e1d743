// The sources the backup and restore benchmarks work on, and how a child process is measured.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_util.h"

namespace bench {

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

inline void fillRandom(std::mt19937_64& rng, std::string& out, std::size_t size) {
  out.resize((size + 7) / 8 * 8);
  for (std::size_t i = 0; i < out.size(); i += 8) {
    uint64_t v = rng();
    std::memcpy(&out[i], &v, 8);
  }
  out.resize(size);
}

// Log-uniform sizes between 1 and 4096 units, scaled to sum to `total`.
inline std::vector<std::size_t> fileSizes(std::mt19937_64& rng, int count, uint64_t total) {
  std::vector<double> weights(count);
  double sum = 0;
  for (auto& w : weights) sum += w = std::pow(4096.0, static_cast<double>(rng() >> 11) * 0x1p-53);
  std::vector<std::size_t> sizes;
  for (double w : weights) sizes.push_back(static_cast<std::size_t>(total * (w / sum)));
  return sizes;
}

// 2000 files by default: even ones text, odd ones random, each 0 to 4 folders deep.
// Returns the bytes written, or -1.
inline long long makeTree(const std::string& root, uint64_t totalBytes, int files) {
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

// Busy CPU seconds of the whole machine so far, from /proc/stat (all but idle and iowait).
inline double machineBusySeconds() {
  std::ifstream in("/proc/stat");
  std::string cpu;
  long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
  in >> cpu >> user >> nice >> system >> idle >> iowait >> irq >> softirq >> steal;
  return static_cast<double>(user + nice + system + irq + softirq + steal) / sysconf(_SC_CLK_TCK);
}

struct Measured {
  bool ok = false;
  double seconds = 0;     // wall time
  double cpuSeconds = 0;  // user + system of the process and its threads
  double peakMiB = 0;     // its peak resident set
  double othersCores = 0; // cores that the rest of the machine kept busy meanwhile, on average
  long long archiveBytes = 0;
};

// Runs `argv` in a child process (in `cwd` when given) and measures it.
inline Measured measureChild(const std::vector<std::string>& argv, const std::string& cwd = "") {
  Measured m;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const double busyBefore = machineBusySeconds();
  auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) return m;
  if (pid == 0) {
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return m;
  m.seconds = secondsSince(start);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  m.cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  m.peakMiB = usage.ru_maxrss / 1024.0;
  m.othersCores = std::max(0.0, (machineBusySeconds() - busyBefore - m.cpuSeconds) / m.seconds);
  m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return m;
}

}  // namespace bench
