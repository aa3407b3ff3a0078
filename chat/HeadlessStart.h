#pragma once

// The utility options show no window, so they answer where no X display does too (a
// service, a shell over SSH): on a platform that needs none. A chat needs the display.
namespace HeadlessStart {

// True when the X server that DISPLAY names accepts a connection.
bool displayAnswers();

// The program's run where no display answers: the utility options and a missing argument
// are answered as with a display; a chat cannot start, which the toolkit's own lines and
// one of the program's say on standard error, and ends with 1.
int run(int argc, char* argv[]);

}  // namespace HeadlessStart
