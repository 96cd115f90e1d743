// The run's progress on standard error: one line rewritten in place on a terminal, else one
// line per item.
#include "shell/cli/progress.h"

#include <algorithm>

#include "core/sizes.h"

namespace {

// The speed is measured over this much of the recent past, so that it follows changes.
constexpr auto kSpeedWindow = std::chrono::seconds(5);
// A terminal line is redrawn at most this often, besides each new item.
constexpr auto kRedraw = std::chrono::milliseconds(200);

// The code point at text[at] and its length in bytes; a stray byte counts as one character.
std::pair<char32_t, std::size_t> decode(std::string_view text, std::size_t at) {
  const auto c = static_cast<unsigned char>(text[at]);
  const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  if (length == 1 || at + length > text.size()) return {c, 1};
  char32_t code = c & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xC0) != 0x80) return {c, 1};
    code = (code << 6) | (next & 0x3F);
  }
  return {code, length};
}

// The blocks that terminals show two columns wide: CJK, Hangul, full-width forms, emoji.
int columnsOf(char32_t c) {
  if (c < 0x1100) return 1;
  const bool wide = (c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) ||
                    (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
                    (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                    (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1FAFF) ||
                    (c >= 0x20000 && c <= 0x3FFFD);
  return wide ? 2 : 1;
}

}  // namespace

int displayWidth(std::string_view text) {
  int width = 0;
  for (std::size_t at = 0; at < text.size();) {
    auto [code, length] = decode(text, at);
    width += columnsOf(code);
    at += length;
  }
  return width;
}

std::string fitWidth(const std::string& text, int columns) {
  if (displayWidth(text) <= columns) return text;
  if (columns <= 0) return "";
  std::string out;
  int width = 0;
  for (std::size_t at = 0; at < text.size();) {
    auto [code, length] = decode(text, at);
    if (width + columnsOf(code) > columns - 1) break;
    width += columnsOf(code);
    out.append(text, at, length);
    at += length;
  }
  return out + "…";
}

std::string formatDuration(int64_t seconds) {
  if (seconds < 0) return "--:--";
  auto two = [](int64_t n) { return (n < 10 ? "0" : "") + std::to_string(n); };
  const int64_t h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
  return h > 0 ? std::to_string(h) + ":" + two(m) + ":" + two(s) : std::to_string(m) + ":" + two(s);
}

std::string progressLine(const RunStatus& status, double bytesPerSecond, int columns) {
  std::string percent = std::to_string(status.progress.Percent) + "%";
  percent.insert(0, 4 - std::min<std::size_t>(percent.size(), 4), ' ');
  std::string tail;
  if (bytesPerSecond >= 1) {
    const int64_t left = std::max<int64_t>(status.bytesTotal - status.bytesDone, 0);
    tail = "  " + formatSize(static_cast<int64_t>(bytesPerSecond)) + "/s  剩余 " +
           formatDuration(static_cast<int64_t>(left / bytesPerSecond + 0.5));
  }
  const int room = columns - displayWidth(percent) - 1 - displayWidth(tail);
  return percent + " " + fitWidth(status.progress.Current, std::max(room, 0)) + tail;
}

ProgressPrinter::ProgressPrinter(bool terminal, int columns,
                                 std::function<void(std::string_view)> write)
    : terminal_(terminal), columns_(columns), write_(std::move(write)) {}

double ProgressPrinter::speed(Clock::time_point now) const {
  if (samples_.size() < 2) return 0;
  const auto& [then, before] = samples_.front();
  const double seconds = std::chrono::duration<double>(now - then).count();
  // Less than a second tells too little to promise a time.
  if (seconds < 1.0) return 0;
  return static_cast<double>(samples_.back().second - before) / seconds;
}

void ProgressPrinter::update(const RunStatus& status, Clock::time_point now) {
  // The final record is the outcome, which the command prints itself.
  if (status.progress.Finished) return;
  samples_.emplace_back(now, status.bytesDone);
  while (samples_.size() > 2 && now - samples_[1].first >= kSpeedWindow) samples_.pop_front();

  // A run that names its item apart says so; otherwise the record's line is the item.
  const std::string& item = status.item.empty() ? status.progress.Current : status.item;
  const bool newItem = item != item_;
  item_ = item;
  if (!terminal_) {
    if (newItem && !item_.empty()) write_(progressLine(status, 0, 1 << 20) + "\n");
    return;
  }
  if (!newItem && now - drawn_ < kRedraw) return;
  drawn_ = now;
  // One column short of the width: a line that fills the last column wraps on some terminals.
  const std::string line = progressLine(status, speed(now), columns_ - 1);
  const int width = displayWidth(line);
  // Spaces clear what a longer line before left; no escape sequences are needed.
  write_("\r" + line + std::string(static_cast<std::size_t>(std::max(lastWidth_ - width, 0)), ' '));
  lastWidth_ = width;
}

void ProgressPrinter::finish() {
  if (terminal_ && lastWidth_ > 0) write_("\n");
  lastWidth_ = 0;
}
