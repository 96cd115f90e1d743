// The command line's streams on POSIX: plain writes, isatty, and the signals that stop a run.
#include "shell/cli/console.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "core/leftovers.h"
#include "shell/cli/interrupts.h"

namespace {

int descriptor(Stream stream) { return stream == Stream::Out ? STDOUT_FILENO : STDERR_FILENO; }

std::atomic<bool> g_interrupted{false};
int g_signalPipe[2] = {-1, -1};

// The handler only passes the signal on: all that it may safely do.
void passOn(int signal) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal);
  [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
  errno = saved;
}

// Takes the signals on a thread of its own, where anything may be done.
void takeSignals(void (*stop)()) {
  InterruptCount count;
  for (;;) {
    unsigned char signal = 0;
    const ssize_t n = ::read(g_signalPipe[0], &signal, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n != 1) return;
    switch (count.next(InterruptCount::Clock::now())) {
      case InterruptAction::Stop:
        g_interrupted = true;
        stop();
        break;
      case InterruptAction::Wait:
        break;
      case InterruptAction::End:
        leftovers::removeAllForExit();
        _exit(128 + signal);
    }
  }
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

void catchInterrupts(void (*stop)()) {
  if (::pipe2(g_signalPipe, O_CLOEXEC) != 0) return;
  std::thread(takeSignals, stop).detach();
  struct sigaction action {};
  action.sa_handler = passOn;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
  // A reader that went away must not end the run by SIGPIPE half way through an archive.
  signal(SIGPIPE, SIG_IGN);
}

bool interrupted() { return g_interrupted; }
