/*
 * Keeps measured whole-text sizes and fitted name parts in two process-wide caches, keyed by a
 * layout key plus one integer (layout flags or room). Labels showing the same text at the same
 * width therefore reuse one result. Each entry costs the code units of its three strings plus one,
 * and QCache drops least recently used entries once their total passes kUnitsKept.
 */
#include "chat/Views/NameMeasures.h"

#include <QCache>
#include <QPair>

namespace {

// Units of names and words held by each kind of result: a few hundred rows of long names.
constexpr int kUnitsKept = 1 << 20;

template <typename Value>
using Results = QCache<QPair<NameLayoutKey, int>, Value>;

template <typename Value>
Value remembered(Results<Value>& results, const NameLayoutKey& key, int detail, const std::function<Value()>& make)
{
    const QPair<NameLayoutKey, int> at(key, detail);
    // On a hit, a copy of the stored value is returned and make is not called.
    if (const Value* known = results.object(at))
        return *known;
    const Value value = make();
    // The extra unit gives an empty key a cost above zero. QCache discards an entry whose cost
    // alone exceeds the total, and the caller still gets the freshly made value.
    results.insert(at, new Value(value), key.before.size() + key.kept.size() + key.after.size() + 1);
    return value;
}

}  // namespace

bool operator==(const NameLayoutKey& one, const NameLayoutKey& other)
{
    return one.dpi == other.dpi && one.whole == other.whole && one.kept == other.kept && one.before == other.before
           && one.after == other.after && one.font == other.font;
}

uint qHash(const NameLayoutKey& key, uint seed)
{
    // Each field's hash is folded into the seed in turn, so keys equal under operator== hash
    // alike.
    const auto mix = [&seed](uint hash) { seed ^= hash + 0x9e3779b9 + (seed << 6) + (seed >> 2); };
    mix(qHash(key.font));
    mix(qHash(key.dpi));
    mix(qHash(key.before));
    mix(qHash(key.kept));
    mix(qHash(key.whole));
    mix(qHash(key.after));
    return seed;
}

QSize name_measures::wholeSize(const NameLayoutKey& key, int flags, const std::function<QSize()>& measure)
{
    // Created on first call and shared by every caller for the rest of the process.
    static Results<QSize> sizes(kUnitsKept);
    return remembered(sizes, key, flags, measure);
}

QString name_measures::part(const NameLayoutKey& key, int room, const std::function<QString()>& fit)
{
    static Results<QString> parts(kUnitsKept);
    return remembered(parts, key, room, fit);
}
