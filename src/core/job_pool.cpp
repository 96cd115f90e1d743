// A few worker threads fed through a short queue.
#include "core/job_pool.h"

#include <algorithm>
#include <system_error>

// Jobs pass from submit() through a bounded queue to the threads in work(), which run them outside
// the lock. One mutex guards the queue, the running count and the closing flag. One condition
// variable serves the waits for room, for work and for idleness, so each change wakes all waiters.
JobPool::JobPool(unsigned workers, std::size_t queued) : limit_(std::max<std::size_t>(queued, 1)) {
  for (unsigned i = 0; i < workers; ++i) {
    try {
      threads_.emplace_back([this, i] { work(i); });
    } catch (const std::system_error&) {
      break;  // the threads started do the work
    }
  }
}

JobPool::~JobPool() { finish(); }

void JobPool::submit(Job job) {
  if (threads_.empty()) return job(0);
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return queue_.size() < limit_; });
  queue_.push_back(std::move(job));
  changed_.notify_all();
}

bool JobPool::waitIdle(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [this] { return queue_.empty() && running_ == 0; });
}

void JobPool::finish() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    changed_.notify_all();
  }
  for (auto& t : threads_) {
    if (t.joinable()) t.join();
  }
}

void JobPool::work(unsigned worker) {
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [this] { return closing_ || !queue_.empty(); });
      // Closing alone does not end a worker: jobs still queued are run first.
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
      // Counted under the lock that covers the pop, so waitIdle() never misses a job in hand.
      ++running_;
      changed_.notify_all();
    }
    job(worker);
    std::lock_guard lock(mutex_);
    --running_;
    changed_.notify_all();
  }
}
