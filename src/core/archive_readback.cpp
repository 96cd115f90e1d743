// Reads an archive's entries back on worker threads, each with a file of its own.
#include "core/archive_readback.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

ReadBack readEntriesBack(const std::string& path, std::size_t count, const ReadBackOptions& options,
                         const EntryCheck& check) {
  ReadBack out;
  out.errors.resize(count);
  ReadBackRun run;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};  // no new entry starts
  std::mutex mutex;
  std::condition_variable finished;
  unsigned running = 0;
  const auto work = [&] {
    ArchiveFile file;
    std::string failure;
    if (!file.open(path, failure)) {
      std::lock_guard lock(mutex);
      out.openError = failure;
      stop = true;
    } else {
      while (!stop) {
        const std::size_t i = next++;
        if (i >= count) break;
        if (!check(file, i, run, out.errors[i]) && options.stopAtDamage) stop = true;
      }
    }
    std::lock_guard lock(mutex);
    --running;
    finished.notify_all();
  };
  std::vector<std::thread> threads;
  const auto workers = static_cast<unsigned>(std::clamp<std::size_t>(options.workers, 1, std::max<std::size_t>(count, 1)));
  for (unsigned i = 0; i < workers; ++i) {
    {
      std::lock_guard lock(mutex);
      ++running;
    }
    try {
      threads.emplace_back(work);
    } catch (const std::exception&) {
      std::lock_guard lock(mutex);
      --running;
      if (threads.empty()) out.openError = "cannot start a thread to read the archive with";
      break;
    }
  }
  {
    std::unique_lock lock(mutex);
    uint64_t reported = 0;
    while (running > 0) {
      finished.wait_for(lock, std::chrono::milliseconds(50));
      lock.unlock();
      if (options.stopped && !run.abandoned && options.stopped()) run.abandoned = stop = true;
      if (const uint64_t done = run.done; options.progress && done != reported) options.progress(reported = done);
      lock.lock();
    }
  }
  for (auto& t : threads) t.join();
  out.stopped = run.abandoned;
  return out;
}
