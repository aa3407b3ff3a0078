#pragma once

// The text of a participant's name as the window's labels show it among their own words.

#include <QString>

#include <functional>

class QFont;

// `name` on one line: each run of line breaks and other control characters is one blank.
// A pop of an isolate that the name did not open is left out: it would end the isolate the
// name is set apart in.
QString nameOnOneLine(const QString& name);

// `shown`, a name on one line or a start of it, in a first-strong isolate of its own, with
// the isolates it leaves open closed inside: its direction marks cannot reach the words
// around it.
QString setApart(const QString& shown);

// The start of `name` that is all a label could show of it when it holds `count` characters
// that take width, cut where a character ends; `name` itself when it is no longer. It holds
// no more than `count` such characters, a few marks on each and `units` code units in all,
// so that laying out what is kept of any name costs no more than `units` letters would.
QString shownStart(const QString& name, int count, int units);

// `name` cut at `end`, a place where a character ends, and "…". When the character cut off
// would join the one before it, a zero-width joiner keeps that one in its joined form, as the
// toolkit's own elision does (Arabic letters cut in a word).
QString cutShortAt(const QString& name, int end);

// Where the longest start of `text` ends whose characters, each measured alone in `font`,
// take no more than `room`: near where the start laid out as a whole fits, as kerning,
// joining and shaping move that by a character or so, whatever direction controls it holds.
int startWithin(const QString& text, const QFont& font, qreal room);

// How many code points that take width that start holds.
int charactersWithin(const QString& text, const QFont& font, qreal room);

// The end of the most of `text` that fits `room` in `font` cut short with "…", as `fits`
// tells for the start to an end (see longestFittingEnd); the search begins where the start's
// characters and "…", measured alone, fill `room`, so that it asks `fits` about a few starts.
int endThatFits(const QString& text, const QFont& font, qreal room, const std::function<bool(int end)>& fits);

// The end of the longest start of `text`, cut where a character ends, that `fits` while the
// start one character longer does not. The start before the first character counts as
// fitting and `text` whole as not. The search begins where a character ends at or before
// `guess`, and asks `fits` about as often as twice the logarithm of the number of characters
// between there and the answer, whatever the guess.
int longestFittingEnd(const QString& text, int guess, const std::function<bool(int end)>& fits);
