#pragma once

#include <QString>

// The command-line words that print a build fact or write gzip copies of the
// executable instead of starting a chat.
namespace UtilityOptions {

inline const QString kSelfCompress = QStringLiteral("-self-compress");
inline const QString kAppVersion = QStringLiteral("-app-version");
inline const QString kBits = QStringLiteral("-bits");
inline const QString kQtVersion = QStringLiteral("-qt-version");

// Does the work of `option` when it is one of the four words (case-sensitive, whole)
// and returns true; any other text is left alone and gives false. `programPath` is
// argv[0] as the program was started.
bool run(const QString& option, const QString& programPath);

// Writes <dir>/<name>.gz next to the executable; when the program was started from a
// "release" or "debug" directory, also copies it and the executable three levels up.
void selfCompress(const QString& programPath);

}  // namespace UtilityOptions
