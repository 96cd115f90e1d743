// Reads an archive's entries back on worker threads, each with a file of its own.
#include "core/archive_readback.h"

#include <algorithm>
#include <chrono>

#include "core/job_pool.h"

ReadBack readEntriesBack(const std::string& path, std::size_t count, const ReadBackOptions& options,
                         const EntryCheck& check) {
  ReadBack out;
  out.errors.resize(count);
  ReadBackRun run;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};  // no new entry starts
  const auto workers = static_cast<unsigned>(std::clamp<std::size_t>(options.workers, 1, std::max<std::size_t>(count, 1)));
  JobPool pool(workers, workers);
  // The jobs would run on this thread, where nothing could report progress or stop them.
  if (pool.workers() == 0) {
    out.openError = "cannot start a thread to read the archive with";
    return out;
  }
  std::vector<std::string> openErrors(pool.workers());
  for (unsigned job = 0; job < pool.workers(); ++job) {
    pool.submit([&](unsigned worker) {
      ArchiveFile file;
      if (!file.open(path, openErrors[worker])) return void(stop = true);
      while (!stop) {
        const std::size_t i = next++;
        if (i >= count) break;
        if (!check(file, i, run, out.errors[i]) && options.stopAtDamage) stop = true;
      }
    });
  }
  uint64_t reported = 0;
  for (bool ended = false; !ended;) {
    ended = pool.waitIdle(std::chrono::milliseconds(50));
    if (options.stopped && !run.abandoned && options.stopped()) run.abandoned = stop = true;
    if (const uint64_t done = run.done; options.progress && done != reported) options.progress(reported = done);
  }
  const auto failed = std::find_if(openErrors.begin(), openErrors.end(), [](const auto& e) { return !e.empty(); });
  if (failed != openErrors.end()) out.openError = *failed;
  out.stopped = run.abandoned;
  return out;
}
