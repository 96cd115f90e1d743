// The command line's streams: text out in UTF-8, whether standard error is a terminal, and
// what an interrupt does.
#pragma once

#include <string_view>

enum class Stream { Out, Err };

// Writes UTF-8 text as it is (to a Windows console as UTF-16, so that every character shows).
void writeText(Stream stream, std::string_view text);

// True when the stream shows on a terminal (a console window on Windows).
bool isTerminal(Stream stream);

// The terminal's width in columns, or 80 when it cannot be told.
int terminalColumns(Stream stream);

// From now on the interrupts (Ctrl-C, termination, hang-up, a closed console) call `stop` on
// the first, then act as InterruptCount decides; ending the process removes the leftovers
// first. Called before the command writes anything. `stop` runs on a thread of its own.
void catchInterrupts(void (*stop)());
// True once an interrupt has come.
bool interrupted();
