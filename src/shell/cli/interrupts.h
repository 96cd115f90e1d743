// What one more interrupt (Ctrl-C, termination, hang-up, a closed console) does to a command
// that is running: the decision both systems' consoles share.
#pragma once

#include <chrono>

enum class InterruptAction {
  Stop,  // ask the command to stop; it removes what it left unfinished, then ends
  Wait,  // the same press again: keep waiting for that cleanup
  End,   // end the process now
};

class InterruptCount {
 public:
  using Clock = std::chrono::steady_clock;
  // The first stops the command. A second within a second of it is a double press and still
  // waits for the cleanup; a later second one, or a third, ends the process.
  InterruptAction next(Clock::time_point now);

 private:
  int count_ = 0;
  Clock::time_point first_{};
};
