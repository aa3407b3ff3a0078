#pragma once

#include <QString>

#include <optional>

// The command-line words that print a build fact or write gzip copies of the
// executable instead of starting a chat.
namespace UtilityOptions {

inline const QString kSelfCompress = QStringLiteral("-self-compress");
inline const QString kAppVersion = QStringLiteral("-app-version");
inline const QString kBits = QStringLiteral("-bits");
inline const QString kQtVersion = QStringLiteral("-qt-version");

// Does the work of the first argument after the program name (argv[1], decoded as UTF-8)
// when it is one of the four words (case-sensitive, whole) and returns true; another
// argument, or none, is left alone and gives false. `argv` is the command line as the
// application object leaves it, without the toolkit's own options; argv[0] is the program
// path as it was started.
bool run(int argc, char* argv[]);

// What a command line that asks for no chat is answered with, as `run` takes it: without an
// argument "Params not provided!" and -1, after a utility option's work 0; nothing for a
// session URL.
std::optional<int> answer(int argc, char* argv[]);

// Writes <dir>/<name>.gz next to the executable; when the program was started from a
// "release" or "debug" directory, also copies it and the executable three levels up.
void selfCompress(const QString& programPath);

}  // namespace UtilityOptions
