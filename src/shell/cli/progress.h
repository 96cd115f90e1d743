// The run's progress on standard error: one line rewritten in place on a terminal, else one
// line per item.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "core/records.h"

// Columns `text` takes on a terminal: East Asian wide characters take two.
int displayWidth(std::string_view text);

// `text` cut to at most `columns` columns, never inside a character, "…" marking the cut.
std::string fitWidth(const std::string& text, int columns);

// Seconds as "m:ss", or "h:mm:ss" from one hour on; "--:--" when unknown (negative).
std::string formatDuration(int64_t seconds);

// " 42% [3/7] 文档  12.5 MB/s  剩余 0:15": speed and time left when `bytesPerSecond` is known
// (at least one byte a second), the whole within `columns` columns by cutting the item's name.
std::string progressLine(const RunStatus& status, double bytesPerSecond, int columns);

class ProgressPrinter {
 public:
  using Clock = std::chrono::steady_clock;
  // `write` receives the text for standard error; `columns` is the terminal's width.
  ProgressPrinter(bool terminal, int columns, std::function<void(std::string_view)> write);

  // One status of the run, as its listener receives it.
  void update(const RunStatus& status, Clock::time_point now = Clock::now());
  // Ends the rewritten line, so that what follows starts on a line of its own.
  void finish();

 private:
  double speed(Clock::time_point now) const;

  bool terminal_;
  int columns_;
  std::function<void(std::string_view)> write_;
  std::deque<std::pair<Clock::time_point, int64_t>> samples_;  // the last seconds' bytes done
  std::string item_;                                           // the item last shown
  Clock::time_point drawn_{};
  int lastWidth_ = 0;  // columns of the line on show, 0 when none
};
