// The command line's streams on POSIX: plain writes, isatty, and the signals that stop a run.
#include "shell/cli/console.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

namespace {

int descriptor(Stream stream) { return stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO; }

void (*g_stop)() = nullptr;

void interrupted(int signal) {
  // Only the first one stops the run gently; the next one ends the process at once.
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  sigaction(signal, &plain, nullptr);
  if (g_stop) g_stop();
}

}  // namespace

void writeText(Stream stream, std::string_view text) {
  const int fd = descriptor(stream);
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // a closed pipe: nothing more can be shown
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

bool isTerminal(Stream stream) { return ::isatty(descriptor(stream)) == 1; }

int terminalColumns(Stream stream) {
  struct winsize size {};
  if (::ioctl(descriptor(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

void onInterrupt(void (*stop)()) {
  g_stop = stop;
  struct sigaction action {};
  action.sa_handler = interrupted;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
  // A reader that went away must not end the run by SIGPIPE half way through an archive.
  signal(SIGPIPE, SIG_IGN);
}
