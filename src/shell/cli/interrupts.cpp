// What one more interrupt does to a running command.
#include "shell/cli/interrupts.h"

InterruptAction InterruptCount::next(Clock::time_point now) {
  ++count_;
  if (count_ == 1) {
    first_ = now;
    return InterruptAction::Stop;
  }
  if (count_ == 2 && now - first_ <= std::chrono::seconds(1)) return InterruptAction::Wait;
  return InterruptAction::End;
}
