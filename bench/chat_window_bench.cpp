// How long the chat window takes from a "chatJoined" with 1,000 history messages to
// the window shown with every bubble laid out, and the memory each message adds; with
// the same messages through a QListView and a painting delegate as the reference of
// what the toolkit can do. Then what names cost: rows that show names of 5,000
// characters, or of 5,000 marks, joiners or format characters after a few letters, or
// of 5,000 units of letters among direction controls, keycaps, Thai or Arabic words or
// joined emoji, against the same rows with names of 50 characters; with two senders
// whose labels share what they measure, and with a name of its own on every row. Needs a
// display (run it under tests/harness/run-test.sh).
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

// The names of two senders, made from their first names.
struct NameKind
{
    const char* what;
    std::function<QString(const QString& first)> nameOf;
};

std::function<QString(const QString&)> wordsOf(int length)
{
    return [length](const QString& first) {
        const QString words = first + QStringLiteral(" Montgomery-Fitzwilliam of Kilkenny ");
        return words.repeated(length / words.size() + 1).left(length);
    };
}

// The first name followed by `count` times `code`.
std::function<QString(const QString&)> followedBy(char32_t code, int count)
{
    return [code, count](const QString& first) { return first + QString::fromUcs4(&code, 1).repeated(count); };
}

// The first name followed by `piece` as often as 5,000 units take.
std::function<QString(const QString&)> followedByRepeated(const QString& piece)
{
    return [piece](const QString& first) { return first + piece.repeated(5000 / piece.size()); };
}

// The first one is what the others are compared with.
const NameKind kNameKinds[] = {
    {"50 characters", wordsOf(50)},
    {"5,000 characters", wordsOf(5000)},
    {"5,000 combining acute accents", followedBy(0x0301, 5000)},
    {"5,000 Arabic number signs", followedBy(0x0600, 5000)},
    {"5,000 zero-width joiners", followedBy(0x200D, 5000)},
    {"2,500 tag characters", followedBy(0xE0061, 2500)},
    {"Han letters and overrides", followedByRepeated(QStringLiteral("\u5c71\u202e\u7530\u202c"))},
    {"Latin letters and embeddings", followedByRepeated(QStringLiteral("Alexandra\u202b"))},
    {"Latin letters and open isolates", followedByRepeated(QStringLiteral("Alexandra\u2067"))},
    {"keycap sequences", followedByRepeated(QStringLiteral("1\ufe0f\u20e32\ufe0f\u20e3"))},
    {"Thai words", followedByRepeated(QStringLiteral(" \u0e2a\u0e21\u0e28\u0e31\u0e01\u0e14\u0e34\u0e4c"
                                                    " \u0e43\u0e08\u0e14\u0e35"))},
    {"Arabic words", followedByRepeated(QStringLiteral(" \u0633\u0627\u0631\u0629 \u0623\u062d\u0645\u062f"))},
    {"emoji joined by U+200D", followedByRepeated(QString::fromUtf8("\U0001F469\u200D\U0001F4BB"))},
};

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

// `rows` rows that show names of `kind`: bubbles of senders in turn, so that every bubble
// shows its name, and as many lines of a sender leaving and coming back.
QStringList namedRows(const NameKind& kind, Senders senders, int rows)
{
    const int count = senders == Senders::Two ? 2 : rows / 2;
    const auto uid = [](int sender) { return QString("tech-%1").arg(sender); };
    const auto name = [&kind](int sender) { return kind.nameOf(QString("Alexandra %1").arg(sender)); };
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

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QVector<Message> messages = conversation(kMessages);
    const QString joined = chatJoined(messages);

    // Warm the font and style caches of both before measuring.
    measure([&] { return showChatWindow({chatJoined(conversation(10))}); }, 10);
    measure([&] { return showListView(conversation(10)); }, 10);

    const Figures ours = measure([&] { return showChatWindow({joined}); }, kMessages);
    const Figures reference = measure([&] { return showListView(messages); }, kMessages);
    // Taking turns, so that all see the same machine; the medians count.
    const Senders kSenders[] = {Senders::Two, Senders::OnePerRow};
    std::vector<std::vector<double>> named(std::size(kNameKinds) * std::size(kSenders));
    for (int round = 0; round < kNamedRounds; ++round)
        for (size_t kind = 0; kind < std::size(kNameKinds); ++kind)
            for (size_t senders = 0; senders < std::size(kSenders); ++senders) {
                const QStringList rows = namedRows(kNameKinds[kind], kSenders[senders], kNamedRows);
                named[kind * std::size(kSenders) + senders].push_back(
                    measure([&] { return showChatWindow(rows); }, kNamedRows).milliseconds);
            }

    std::printf("%d history messages, shown and laid out (scale %.2f):\n", kMessages, primaryScreenScale());
    std::printf("  ChatWindow, one widget per bubble: %8.1f ms  %8.0f bytes per message"
                "  (%.1f ms building the rows)\n",
                ours.milliseconds, ours.bytesPerMessage, ours.buildMilliseconds);
    std::printf("  QListView with a delegate:         %8.1f ms  %8.0f bytes per message\n",
                reference.milliseconds, reference.bytesPerMessage);
    std::printf("  ratio:                             %8.1f x   %8.1f x\n", ours.milliseconds / reference.milliseconds,
                ours.bytesPerMessage / qMax(reference.bytesPerMessage, 1.0));
    std::printf("%d rows that show a name (bubbles of senders in turn, leave and join lines), median of %d:\n",
                kNamedRows, kNamedRounds);
    std::printf("  %-39s %20s %20s\n", "names of", "two senders", "one name per row");
    for (size_t kind = 0; kind < std::size(kNameKinds); ++kind) {
        std::printf("  %-39s", kNameKinds[kind].what);
        for (size_t senders = 0; senders < std::size(kSenders); ++senders) {
            const double milliseconds = median(named[kind * std::size(kSenders) + senders]);
            std::printf(" %9.1f ms %6.2f x", milliseconds, milliseconds / median(named[senders]));
        }
        std::printf("\n");
    }
    return 0;
}
