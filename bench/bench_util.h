// Small helpers shared by the benchmark programs (POSIX only: mkdtemp, getrusage, /proc).
#pragma once

#include <unistd.h>

#include <sys/wait.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

namespace fs = std::filesystem;

// A fresh folder under `base`, removed with everything in it when the object goes.
class TempFolder {
 public:
  TempFolder(const std::string& base, const std::string& prefix) {
    std::string pattern = (fs::path(base) / (prefix + "-XXXXXX")).string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data())) path_ = buf.data();
  }
  ~TempFolder() {
    if (path_.empty()) return;
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  bool ok() const { return !path_.empty(); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

inline std::string defaultBase() {
  const char* tmp = std::getenv("TMPDIR");
  return tmp && *tmp ? tmp : "/tmp";
}

inline double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline double mib(double bytes) { return bytes / (1024.0 * 1024.0); }

// Peak resident set of this process in KiB (Linux reports ru_maxrss in KiB).
inline long maxRssKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// A "VmHWM:"-style line of /proc/self/status in KiB, or -1 when absent.
inline long procStatusKiB(const std::string& key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.compare(0, key.size() + 1, key + ":") == 0) return std::atol(line.c_str() + key.size() + 1);
  }
  return -1;
}

inline void printMemory(const char* when) {
  std::printf("  %-28s ru_maxrss %7.1f MiB   VmHWM %7.1f MiB   VmRSS %7.1f MiB\n", when,
              maxRssKiB() / 1024.0, procStatusKiB("VmHWM") / 1024.0,
              procStatusKiB("VmRSS") / 1024.0);
}

// How far the resident memory of a child process grows above what it had when it started
// while it runs `work`, in MiB.
template <typename Work>
double peakGrowthMiB(Work&& work) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t child = fork();
  if (child == 0) {
    close(fds[0]);
    const long before = procStatusKiB("VmRSS");
    work();
    const long grown = maxRssKiB() - before;
    (void)!write(fds[1], &grown, sizeof grown);
    _exit(0);
  }
  close(fds[1]);
  long grown = -1;
  (void)!read(fds[0], &grown, sizeof grown);
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return grown / 1024.0;
}

inline bool writeFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  out.close();
  return static_cast<bool>(out);
}

}  // namespace bench
