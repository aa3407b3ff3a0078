// How long the chat window takes from a "chatJoined" with 1,000 history messages to
// the window shown with every bubble laid out, and the memory each message adds; with
// the same messages through a QListView and a painting delegate as the reference of
// what the toolkit can do. Then what names cost: rows that show names of 5,000 units of
// letters, of marks, joiners, format or unassigned ignorable characters after a few
// letters, or of letters among direction controls, keycaps, Thai or Arabic words or
// joined emoji, against the same rows with names of 50 characters; with two senders
// whose labels share what they measure, and with a name of its own on every row, which
// is also compared with names of its own of 50 units of the same characters. With
// --names, only the rows that show names. Needs a display (run it under
// tests/harness/run-test.sh).
#include "chat/Utils.h"
#include "chat/Views/ChatWindow.h"
#include "chat/WebSocket/ChatWebSocketClient.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kMessages = 1000;
constexpr int kNamedRows = 200;
constexpr int kNamedRounds = 5;

const char* const kTexts[] = {
    "Hi Jordan, this is Alex from IT Support. I can see your ticket about the printer.",
    "Yes, that one.",
    "Thanks. I am looking at the print queue on your computer now, one moment please.",
    "It says it is offline since this morning, and restarting it did not help at all.",
    "OK",
};

struct Message
{
    QString sender;
    QString text;
    bool mine;
};

QVector<Message> conversation(int count)
{
    QVector<Message> messages;
    for (int i = 0; i < count; ++i)
        messages.append({i % 3 == 1 ? "Jordan Lee" : "Alex Morgan", QString::fromUtf8(kTexts[i % 5]), i % 3 == 1});
    return messages;
}

QString actionText(const char* action, const QJsonObject& data)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject{{"action", action}, {"data", data}}).toJson());
}

QString chatJoined(const QVector<Message>& messages)
{
    QJsonArray history;
    for (const Message& message : messages)
        history.append(QJsonObject{{"origin", message.mine ? "USER" : "TECHNICIAN"},
                                   {"timestamp", "2024-05-01T09:12:30.000Z"},
                                   {"participantUid", message.mine ? "user-jordan" : "tech-alex"},
                                   {"message", message.text}});
    const QJsonArray participants{QJsonObject{{"participantUid", "tech-alex"}, {"name", "Alex Morgan"}},
                                  QJsonObject{{"participantUid", "user-jordan"}, {"name", "Jordan Lee"}}};
    const QJsonObject data{{"userUid", "user-jordan"}, {"chatUid", "chat-1001"},
                           {"participants", participants}, {"messages", history}};
    return actionText("chatJoined", data);
}

// The names of senders, made from their first names and a length in units.
struct NameKind
{
    const char* what;
    std::function<QString(const QString& first, int units)> nameOf;
};

// Words as long as `units`, the first name first.
QString wordsOf(const QString& first, int units)
{
    const QString words = first + QStringLiteral(" Montgomery-Fitzwilliam of Kilkenny ");
    return words.repeated(units / words.size() + 1).left(units);
}

// The first name followed by `code` as often as `units` take.
std::function<QString(const QString&, int)> followedBy(char32_t code)
{
    return [code](const QString& first, int units) {
        const QString character = QString::fromUcs4(&code, 1);
        return first + character.repeated(units / character.size());
    };
}

// The first name followed by `piece` as often as `units` take.
std::function<QString(const QString&, int)> followedByRepeated(const QString& piece)
{
    return [piece](const QString& first, int units) { return first + piece.repeated(units / piece.size()); };
}

// The first one, in 50 units, is what the others are compared with.
const NameKind kNameKinds[] = {
    {"Latin words", wordsOf},
    {"combining acute accents", followedBy(0x0301)},
    {"Arabic number signs", followedBy(0x0600)},
    {"zero-width joiners", followedBy(0x200D)},
    {"tag characters", followedBy(0xE0061)},
    {"unassigned ignorable U+2065", followedBy(0x2065)},
    {"unassigned ignorable U+FFF0", followedBy(0xFFF0)},
    {"unassigned ignorable U+E0080", followedBy(0xE0080)},
    {"Han letters and overrides", followedByRepeated(QStringLiteral("\u5c71\u202e\u7530\u202c"))},
    {"Latin letters and embeddings", followedByRepeated(QStringLiteral("Alexandra\u202b"))},
    {"Latin letters and open isolates", followedByRepeated(QStringLiteral("Alexandra\u2067"))},
    {"keycap sequences", followedByRepeated(QStringLiteral("1\ufe0f\u20e32\ufe0f\u20e3"))},
    {"Thai words", followedByRepeated(QStringLiteral(" \u0e2a\u0e21\u0e28\u0e31\u0e01\u0e14\u0e34\u0e4c"
                                                    " \u0e43\u0e08\u0e14\u0e35"))},
    {"Arabic words", followedByRepeated(QStringLiteral(" \u0633\u0627\u0631\u0629 \u0623\u062d\u0645\u062f"))},
    {"emoji joined by U+200D", followedByRepeated(QString::fromUtf8("\U0001F469\u200D\U0001F4BB"))},
};

constexpr int kLongName = 5000;
constexpr int kShortName = 50;

// Who shows the names: two senders whose labels share what they measure, or a name of
// its own on every row, which a server may send with every join.
enum class Senders { Two, OnePerRow };

QJsonObject historyMessage(const QString& participant, int index)
{
    return QJsonObject{{"origin", "TECHNICIAN"},
                       {"timestamp", "2024-05-01T09:12:30.000Z"},
                       {"participantUid", participant},
                       {"message", QString::fromUtf8(kTexts[index % 5])}};
}

QJsonObject participant(const QString& uid, const QString& name)
{
    return QJsonObject{{"participantUid", uid}, {"name", name}};
}

// `rows` rows that show names of `kind` in `units`: bubbles of senders in turn, so that every
// bubble shows its name, and as many lines of a sender leaving and coming back.
QStringList namedRows(const NameKind& kind, int units, Senders senders, int rows)
{
    const int count = senders == Senders::Two ? 2 : rows / 2;
    const auto uid = [](int sender) { return QString("tech-%1").arg(sender); };
    const auto name = [&](int sender) { return kind.nameOf(QString("Alexandra %1").arg(sender), units); };
    QJsonArray participants{participant("user-jordan", "Jordan Lee")};
    for (int sender = 0; sender < count; ++sender)
        participants.append(participant(uid(sender), name(sender)));
    QJsonArray history;
    for (int i = 0; i < rows / 2; ++i)
        history.append(historyMessage(uid(i % count), i));
    const QJsonObject data{{"userUid", "user-jordan"}, {"chatUid", "chat-1001"},
                           {"participants", participants}, {"messages", history}};
    QStringList texts{actionText("chatJoined", data)};
    for (int i = 0; i < rows / 4; ++i) {
        const int sender = (2 * i + 1) % count;
        texts << actionText("participantLeft", {{"userUid", "user-jordan"}, {"participantUid", uid(sender)}});
        texts << actionText("participantJoined",
                            {{"userUid", "user-jordan"}, {"participantUid", uid(sender)}, {"name", name(sender)}});
    }
    return texts;
}

long residentBytes()
{
    long pages = 0;
    long resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

// Runs the event loop until `window` is exposed and every zero-delay action queued so
// far (the deferred scrolls) has run.
void settle(QWidget& window)
{
    bool drained = false;
    QTimer::singleShot(0, [&drained] { drained = true; });
    while (!drained || !window.windowHandle() || !window.windowHandle()->isExposed())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::processEvents();
}

struct Figures
{
    double milliseconds;       // until shown and laid out
    double buildMilliseconds;  // of which: until the handler of "chatJoined" returned
    double bytesPerMessage;
};

double median(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

Figures measure(const std::function<QWidget*()>& show, int count)
{
    const long before = residentBytes();
    const Clock::time_point start = Clock::now();
    QWidget* window = show();
    const Clock::time_point built = Clock::now();
    settle(*window);
    const Clock::time_point end = Clock::now();
    const Figures figures{std::chrono::duration<double, std::milli>(end - start).count(),
                          std::chrono::duration<double, std::milli>(built - start).count(),
                          double(residentBytes() - before) / count};
    delete window;
    QCoreApplication::processEvents();
    return figures;
}

// ---- Ours ----------------------------------------------------------------------------

QWidget* showChatWindow(const QStringList& received)
{
    auto* window = new ChatWindow(ChatStartParams{QStringLiteral("ws://127.0.0.1:1/bench"), {}});
    auto* client = window->findChild<ChatWebSocketClient*>();
    for (const QString& text : received)
        emit client->messageReceivedSignal(text);
    return window;
}

// ---- The reference: one view, a model and a delegate that paints the bubbles ----------

class MessageModel : public QAbstractListModel
{
public:
    explicit MessageModel(QVector<Message> messages) : messages(std::move(messages)) {}
    int rowCount(const QModelIndex&) const override { return messages.size(); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        const Message& message = messages[index.row()];
        switch (role) {
        case Qt::DisplayRole: return message.text;
        case Qt::UserRole: return message.mine;
        case Qt::UserRole + 1: return message.sender;
        default: return {};
        }
    }

private:
    QVector<Message> messages;
};

class BubbleDelegate : public QStyledItemDelegate
{
public:
    explicit BubbleDelegate(const QFont& font, double scale) : font(font), s(scale) { this->font.setPixelSize(qRound(14 * s)); }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        return {qRound(368 * s), textRect(index).height() + 2 * pad() + qRound(30 * s)};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool mine = index.data(Qt::UserRole).toBool();
        const QRect text = textRect(index);
        QRect bubble(0, option.rect.top() + qRound(5 * s), text.width() + 2 * pad(), text.height() + 2 * pad());
        if (mine)
            bubble.moveRight(option.rect.right());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(bubble, pad(), pad());
        painter->fillPath(path, mine ? QColor("#053856") : QColor("#DDE2E7"));
        painter->setFont(font);
        painter->setPen(mine ? Qt::white : QColor("#151617"));
        painter->drawText(bubble.adjusted(pad(), pad(), -pad(), -pad()), Qt::TextWordWrap, index.data().toString());
        painter->setPen(QColor("#5B666C"));
        painter->drawText(QRect(bubble.left(), bubble.bottom() + 2, bubble.width(), qRound(16 * s)),
                          mine ? Qt::AlignRight : Qt::AlignLeft, QStringLiteral("09:12 AM"));
        painter->restore();
    }

private:
    int pad() const { return qRound(12 * s); }
    QRect textRect(const QModelIndex& index) const
    {
        return QFontMetrics(font).boundingRect(QRect(0, 0, qRound(270 * s) - 2 * pad(), 0), Qt::TextWordWrap,
                                               index.data().toString());
    }

    QFont font;
    double s;
};

QWidget* showListView(const QVector<Message>& messages)
{
    const double s = primaryScreenScale();
    auto* window = new QWidget;
    window->setFixedSize(qRound(400 * s), qRound(600 * s));
    auto* layout = new QVBoxLayout(window);
    auto* view = new QListView(window);
    auto* model = new MessageModel(messages);
    model->setParent(view);
    view->setItemDelegate(new BubbleDelegate(loadApplicationFont(":/ChatResources/fonts/Inter_18pt-Regular.ttf"), s));
    view->setModel(model);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    layout->addWidget(view);
    window->show();
    view->scrollToBottom();
    return window;
}

}  // namespace

// The rows that show names, timed in turn so that all see the same machine: for every kind,
// long names of two senders, long names of their own and short names of their own.
void timeNamedRows()
{
    struct Column
    {
        const char* what;
        Senders senders;
        int units;
    };
    const Column columns[] = {{"two senders", Senders::Two, kLongName},
                              {"one name per row", Senders::OnePerRow, kLongName},
                              {"50 units per row", Senders::OnePerRow, kShortName}};
    const auto timed = [](const QStringList& rows) {
        return measure([&] { return showChatWindow(rows); }, kNamedRows).milliseconds;
    };
    std::vector<std::vector<double>> named(std::size(kNameKinds) * std::size(columns));
    const auto times = [&](size_t kind, size_t column) -> std::vector<double>& {
        return named[kind * std::size(columns) + column];
    };
    // What the two senders' column is compared with; the others compare with the third's first row.
    const QStringList twoShortRows = namedRows(kNameKinds[0], kShortName, Senders::Two, kNamedRows);
    std::vector<double> twoShort;
    for (int round = 0; round < kNamedRounds; ++round) {
        twoShort.push_back(timed(twoShortRows));
        for (size_t kind = 0; kind < std::size(kNameKinds); ++kind)
            for (size_t column = 0; column < std::size(columns); ++column) {
                const Column& c = columns[column];
                times(kind, column).push_back(timed(namedRows(kNameKinds[kind], c.units, c.senders, kNamedRows)));
            }
    }

    std::printf("%d rows that show a name (bubbles of senders in turn, leave and join lines), median of %d;\n"
                "names of 5,000 units, and in the third column of 50, against Latin names of 50 units,\n"
                "the last column against the third:\n",
                kNamedRows, kNamedRounds);
    std::printf("  %-32s", "names of");
    for (const Column& c : columns)
        std::printf(" %20s", c.what);
    std::printf(" %13s\n", "5,000 / 50");
    for (size_t kind = 0; kind < std::size(kNameKinds); ++kind) {
        std::printf("  %-32s", kNameKinds[kind].what);
        for (size_t column = 0; column < std::size(columns); ++column) {
            const double milliseconds = median(times(kind, column));
            const double latin = median(column == 0 ? twoShort : times(0, 2));
            std::printf(" %9.1f ms %6.2f x", milliseconds, milliseconds / latin);
        }
        std::printf(" %11.2f x\n", median(times(kind, 1)) / median(times(kind, 2)));
    }
}

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    // Warm the font and style caches of both before measuring.
    measure([&] { return showChatWindow({chatJoined(conversation(10))}); }, 10);
    measure([&] { return showListView(conversation(10)); }, 10);

    if (!app.arguments().contains(QStringLiteral("--names"))) {
        const QVector<Message> messages = conversation(kMessages);
        const QString joined = chatJoined(messages);
        const Figures ours = measure([&] { return showChatWindow({joined}); }, kMessages);
        const Figures reference = measure([&] { return showListView(messages); }, kMessages);
        std::printf("%d history messages, shown and laid out (scale %.2f):\n", kMessages, primaryScreenScale());
        std::printf("  ChatWindow, one widget per bubble: %8.1f ms  %8.0f bytes per message"
                    "  (%.1f ms building the rows)\n",
                    ours.milliseconds, ours.bytesPerMessage, ours.buildMilliseconds);
        std::printf("  QListView with a delegate:         %8.1f ms  %8.0f bytes per message\n",
                    reference.milliseconds, reference.bytesPerMessage);
        std::printf("  ratio:                             %8.1f x   %8.1f x\n",
                    ours.milliseconds / reference.milliseconds,
                    ours.bytesPerMessage / qMax(reference.bytesPerMessage, 1.0));
    }
    timeNamedRows();
    return 0;
}
