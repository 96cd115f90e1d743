// A few worker threads that run the jobs one thread hands them, through a short queue, so
// that the one handing them out never runs far ahead of the work.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class JobPool {
 public:
  // A job learns which worker runs it (0 to workers() - 1), e.g. to use that worker's file.
  using Job = std::function<void(unsigned worker)>;

  // Starts up to `workers` threads; `queued` jobs at most wait for one.
  JobPool(unsigned workers, std::size_t queued);
  JobPool(const JobPool&) = delete;
  JobPool& operator=(const JobPool&) = delete;
  ~JobPool();  // finishes every job handed out

  // The threads started: none when the system would start none, and jobs then run at once,
  // on the calling thread, as worker 0.
  unsigned workers() const { return static_cast<unsigned>(threads_.size()); }
  // Hands `job` out; waits while the queue is full.
  void submit(Job job);
  // Waits at most `limit` for every job handed out to finish; true when they have.
  bool waitIdle(std::chrono::milliseconds limit);
  // Waits until every job handed out has finished, then stops the threads.
  void finish();

 private:
  void work(unsigned worker);

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Job> queue_;
  std::size_t limit_;
  std::size_t running_ = 0;  // jobs a worker has taken and not finished
  bool closing_ = false;
  std::vector<std::thread> threads_;
};
