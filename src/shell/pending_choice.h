// A path the user is choosing in a dialog on the UI thread, waited for by the worker that asked.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>

class PendingChoice {
 public:
  // The first answer counts; a later one (the dialog's window going away) changes nothing.
  void finish(std::string chosen) {
    std::lock_guard lock(mutex_);
    if (done_) return;
    done_ = true;
    path_ = std::move(chosen);
    finished_.notify_all();
  }
  std::string wait() {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return done_; });
    return path_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable finished_;
  bool done_ = false;
  std::string path_;
};
