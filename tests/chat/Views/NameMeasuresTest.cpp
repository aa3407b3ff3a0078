// The measures that name labels share: what is kept, under what, and how much of it.
#include "chat/Views/ElidedNameLabel.h"
#include "chat/Views/NameMeasures.h"

#include <QFont>
#include <QSize>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Units of names and words that each kind of result holds at most.
constexpr int kUnitsKept = 1 << 20;

NameLayoutKey keyOf(const QString& name)
{
    return {QFont(), 96, QStringLiteral("Technician '"), name, true, QStringLiteral("' left the chat")};
}

// Asks for a result of one kind under `key` and `detail`, measuring it with a measure that counts.
using Ask = std::function<void(const NameLayoutKey& key, int detail, int& measured)>;

struct KindCase
{
    const char* name;
    Ask ask;
    int detail;       // the flags of a whole size, the room of a part
    int otherDetail;
};

void PrintTo(const KindCase& c, std::ostream* os)
{
    *os << c.name;
}

class NameMeasures : public ::testing::TestWithParam<KindCase> {
protected:
    // How many times the result under `key` is measured when asked for once more.
    static int measuresOf(const NameLayoutKey& key) { return measuresOf(key, GetParam().detail); }

    static int measuresOf(const NameLayoutKey& key, int detail)
    {
        int measured = 0;
        GetParam().ask(key, detail, measured);
        return measured;
    }
};

// A label of a name in the same words, font and room as one before it measures nothing
// anew; one that differs in any of them measures its own.
TEST_P(NameMeasures, AreKeptUnderAllThatTheyFollowFrom)
{
    const NameLayoutKey first = keyOf(QStringLiteral("Sam Carter"));
    ASSERT_EQ(measuresOf(first), 1);
    EXPECT_EQ(measuresOf(first), 0);
    EXPECT_EQ(measuresOf(keyOf(QStringLiteral("Sam Carter"))), 0);

    QFont larger;
    larger.setPixelSize(30);
    const std::vector<std::pair<const char*, std::function<void(NameLayoutKey&)>>> others{
        {"font", [&](NameLayoutKey& key) { key.font = larger; }},
        {"DPI", [](NameLayoutKey& key) { key.dpi = 144; }},
        {"words before", [](NameLayoutKey& key) { key.before = QStringLiteral("Agent '"); }},
        {"name", [](NameLayoutKey& key) { key.kept = QStringLiteral("Sam Carver"); }},
        {"name cut short", [](NameLayoutKey& key) { key.whole = false; }},
        {"words after", [](NameLayoutKey& key) { key.after = QStringLiteral("' joined the chat"); }},
    };
    for (const auto& [what, change] : others) {
        NameLayoutKey other = first;
        change(other);
        EXPECT_EQ(measuresOf(other), 1) << "another " << what;
        EXPECT_EQ(measuresOf(other), 0) << "another " << what;
    }
    EXPECT_EQ(measuresOf(first, GetParam().otherDetail), 1) << "another room or flags";
    EXPECT_EQ(measuresOf(first, GetParam().otherDetail), 0) << "another room or flags";
    EXPECT_EQ(measuresOf(first), 0);
}

// Names of a tenth of the units kept: ten of them fit, and each one more pushes out the one
// asked for least recently, which is then measured anew.
TEST_P(NameMeasures, HoldNoMoreUnitsThanTheirBound)
{
    constexpr int kNames = 10;
    const int units = kUnitsKept / kNames - 100;  // with the fixed words, within the bound
    std::vector<NameLayoutKey> keys;
    for (int i = 0; i <= kNames; ++i)
        keys.push_back(keyOf(QString::number(i) + QString(units, QLatin1Char('x'))));
    for (int i = 0; i < kNames; ++i)
        ASSERT_EQ(measuresOf(keys[i]), 1) << i;
    for (int i = 0; i < kNames; ++i)
        EXPECT_EQ(measuresOf(keys[i]), 0) << i << " was pushed out within the bound";

    // The last is one past the bound: the first, asked for least recently, makes room.
    EXPECT_EQ(measuresOf(keys[kNames]), 1);
    for (int i = kNames; i > 0; --i)
        EXPECT_EQ(measuresOf(keys[i]), 0) << i << " was pushed out within the bound";
    EXPECT_EQ(measuresOf(keys[0]), 1) << "kept past the bound";
}

// Labels of one name in the same words and font, shown at the same width, file what they
// measure under the name, not under the label: asked for once more, nothing is measured anew.
TEST_P(NameMeasures, OfLabelsOfOneNameAreSharedByThem)
{
    const QString before = QStringLiteral("Technician '");
    const QString name = QStringLiteral("Robin Ashdown");
    const QString after = QStringLiteral("' left the chat");
    constexpr int kRoom = 200;  // the parts' detail; the labels have no margins
    QWidget host;
    host.resize(400, 100);
    std::vector<ElidedNameLabel*> labels;
    for (int row = 0; row < 2; ++row) {
        labels.push_back(new ElidedNameLabel(&host));
        labels.back()->setNameText(before + QStringLiteral("%1") + after, name);
        labels.back()->setGeometry(0, 30 * row, kRoom, 30);
    }
    host.show();
    ASSERT_EQ(labels[0]->text(), labels[1]->text());

    const NameLayoutKey key{labels[0]->font(), labels[0]->logicalDpiY(), before, name, true, after};
    EXPECT_EQ(measuresOf(key), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, NameMeasures,
    ::testing::Values(KindCase{"WholeSizes",
                               [](const NameLayoutKey& key, int flags, int& measured) {
                                   name_measures::wholeSize(key, flags, [&] {
                                       ++measured;
                                       return QSize(100, 20);
                                   });
                               },
                               // a left-to-right label's own flags, then others
                               Qt::AlignLeft | Qt::AlignAbsolute, Qt::AlignRight | Qt::AlignAbsolute},
                      KindCase{"Parts",
                               [](const NameLayoutKey& key, int room, int& measured) {
                                   name_measures::part(key, room, [&] {
                                       ++measured;
                                       return key.kept.left(5);
                                   });
                               },
                               200, 199}),  // a room, then another
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
