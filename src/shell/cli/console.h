// The command line's streams: text out in UTF-8, whether standard error is a terminal, and
// what an interrupt does.
#pragma once

#include <functional>
#include <string_view>

enum class Stream { Out, Err };

// Writes UTF-8 text as it is (to a Windows console as UTF-16, so that every character shows).
void writeText(Stream stream, std::string_view text);

// True when the stream shows on a terminal (a console window on Windows).
bool isTerminal(Stream stream);

// The terminal's width in columns, or 80 when it cannot be told.
int terminalColumns(Stream stream);

// Calls `stop` once on the first interrupt (Ctrl-C, termination, a closed console) and waits
// no further; a second interrupt ends the process as the system would. `stop` must be safe to
// call from a signal handler.
void onInterrupt(void (*stop)());
