#pragma once

// What name labels measure, shared among them: a chat shows a participant's name in the same
// words and style on many of its rows, at the same widths. Each result is kept under all that
// it follows from, so a label shows what it would have measured itself; the most recent
// results are kept, up to a number of code units in all.

#include <QFont>
#include <QSize>
#include <QString>

#include <functional>

// A name among the words around it, in a font at a DPI: as far as it is kept and as a label
// shows that whole, cut short with "…" where the name is longer. What a label measures
// follows from these alone, so labels of long names that begin alike share it.
struct NameLayoutKey
{
    QFont font;
    int dpi;
    QString before;
    QString kept;
    bool whole;  // `kept` is all of the name
    QString after;
};

bool operator==(const NameLayoutKey& one, const NameLayoutKey& other);
uint qHash(const NameLayoutKey& key, uint seed = 0);

namespace name_measures {

// The box of the whole text laid out with `flags`, as `measure` measures it.
QSize wholeSize(const NameLayoutKey& key, int flags, const std::function<QSize()>& measure);

// The part of the name shown where the text has `room`, as `fit` finds it.
QString part(const NameLayoutKey& key, int room, const std::function<QString()>& fit);

}  // namespace name_measures
