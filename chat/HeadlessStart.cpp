#include "chat/HeadlessStart.h"

#include "chat/UtilityOptions.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QTextStream>

#include <xcb/xcb.h>

#include <vector>

namespace HeadlessStart {
namespace {

// Put last, so that it wins over a platform the command line names. The X platform is
// still tried first: it takes its own options (-display, -name, ...) off the command line
// as it does with a display, then fails to connect and the minimal one, which needs no
// display (and, unlike the offscreen one, frees its screen), starts.
char kPlatformOption[] = "-platform";
char kPlatforms[] = "xcb;minimal";
const QString kDisplayPlatform = QStringLiteral("xcb");

// The X platform's failure, expected where an answer needs no display.
const QString kQuietPlatformFailure = QStringLiteral("qt.qpa.xcb=false\nqt.qpa.plugin=false");

// A copy of the command line with the platforms put last; the application takes its
// options out of the copy.
class CommandLine
{
public:
    CommandLine(int argc, char* argv[])
        : arguments(argv, argv + argc)
        , count(argc + 2)
    {
        arguments.push_back(kPlatformOption);
        arguments.push_back(kPlatforms);
        arguments.push_back(nullptr);
    }

    std::vector<char*> arguments;
    int count;
};

// Built once more with the toolkit heard, which says why no display answers.
void reportNoDisplay(int argc, char* argv[])
{
    CommandLine line(argc, argv);
    QApplication app(line.count, line.arguments.data());
    QTextStream(stderr) << "No X display could be reached: the chat cannot start.\n";
}

}  // namespace

bool displayAnswers()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return answers;
}

std::optional<int> run(int argc, char* argv[])
{
    {
        CommandLine line(argc, argv);
        QLoggingCategory::setFilterRules(kQuietPlatformFailure);
        QApplication app(line.count, line.arguments.data());
        QLoggingCategory::setFilterRules(QString());
        if (const std::optional<int> answered = UtilityOptions::answer(line.count, line.arguments.data()))
            return answered;
        // A display named on the command line (-display) answered after all.
        if (QGuiApplication::platformName() == kDisplayPlatform)
            return std::nullopt;
    }
    reportNoDisplay(argc, argv);
    return 1;
}

}  // namespace HeadlessStart
