#pragma once

// Helpers shared by the window, its widgets and the view model.

#include <QFont>
#include <QString>

constexpr double kReferenceDpi = 96.0;

// The primary screen's logical DPI / 96 (1.0 without a screen). Widgets multiply
// their design sizes by it and round with qRound.
double primaryScreenScale();

// The first family of the font file at `path` (a resource or file path).
QFont loadApplicationFont(const QString& path);

// Local time of now, "hh:mm AP".
QString currentDisplayTime();

// UTC time of now as sent on the wire: "yyyy-MM-ddTHH:mm:ss.uuuuuuZ".
QString currentIsoTimestamp();

// The ISO 8601 date-time `iso`, read as UTC whatever its zone suffix, in local
// "hh:mm AP"; empty when it cannot be read.
QString isoToDisplayTime(const QString& iso);

// The last place in `text` at or before `at` where it may be cut without cutting a
// character in two: no surrogate pair, no letter from its marks, no joined emoji. The
// whole length when `at` is past the end.
int lastCharacterBoundary(const QString& text, int at);

// Plain text as rich text, with every http(s) address made a link.
QString linkifyUrls(const QString& text);
