#pragma once

#include <optional>

// The utility options show no window, so they answer where no X display does too (a
// service, a shell over SSH): on a platform that needs none. A chat needs the display.
namespace HeadlessStart {

// True when the X server that DISPLAY names accepts a connection.
bool displayAnswers();

// The program's run where DISPLAY names no display that answers: the utility options and a
// missing argument are answered as with a display; a chat cannot start, which the toolkit's
// own lines and one of the program's say on standard error, and ends with 1. The result is
// the exit code, or nothing when a display named on the command line (-display) answers
// after all: the chat then starts as usual.
std::optional<int> run(int argc, char* argv[]);

}  // namespace HeadlessStart
