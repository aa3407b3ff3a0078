#include "chat/HeadlessStart.h"

#include "chat/UtilityOptions.h"

#include <QApplication>
#include <QLoggingCategory>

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

// That failure is expected here; a chat started after it still reports its own.
const QString kQuietPlatformFailure = QStringLiteral("qt.qpa.xcb=false\nqt.qpa.plugin=false");

}  // namespace

bool displayAnswers()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return answers;
}

bool runUtilityOption(int argc, char* argv[])
{
    std::vector<char*> arguments(argv, argv + argc);
    arguments.push_back(kPlatformOption);
    arguments.push_back(kPlatforms);
    arguments.push_back(nullptr);
    int count = argc + 2;

    QLoggingCategory::setFilterRules(kQuietPlatformFailure);
    QApplication app(count, arguments.data());
    QLoggingCategory::setFilterRules(QString());
    return UtilityOptions::run(count, arguments.data());
}

}  // namespace HeadlessStart
