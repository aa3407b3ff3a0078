#pragma once

// The utility options show no window, so they answer where no X display does too (a
// service, a shell over SSH): on a platform that needs none.
namespace HeadlessStart {

// True when the X server that DISPLAY names accepts a connection.
bool displayAnswers();

// Builds the application on a copy of the command line, with the X platform tried first
// and one that needs no display after it, and runs the utility option it leaves as the
// first argument; returns true when it did. For any other argument it does nothing more
// and returns false: a chat needs the display's own platform.
bool runUtilityOption(int argc, char* argv[]);

}  // namespace HeadlessStart
