#include "chat/ChatLog.h"
#include "chat/ChatStartParams.h"
#include "chat/HeadlessStart.h"
#include "chat/SessionLock.h"
#include "chat/UtilityOptions.h"
#include "chat/Views/ChatWindow.h"
#include "logging/kt_logger.h"

#include <QApplication>
#include <QMessageBox>
#include <QSystemTrayIcon>

#include <optional>

namespace {

// The chat for the session URL: lock, log, tray check, then the window (hidden until
// the first message) and the event loop, whose result is the exit code.
int startChat(const ChatStartParams& params)
{
    acquireSessionLock();
    initChatLogger(params.logNameSuffix.toStdString());
    LogMessage(2, __FILE__, __LINE__, "Going to initialize chat.");

    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        QMessageBox::critical(nullptr, QStringLiteral("Error"), QStringLiteral("No system tray available"),
                              QMessageBox::Ok, QMessageBox::NoButton);
        LogMessage(4, __FILE__, __LINE__, "No system tray available");
        return 1;
    }

    // Too late for Qt's own scaling, which stays off (Qt warns); the window scales
    // itself. High-DPI pixmaps do take effect.
    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QCoreApplication::setAttribute(Qt::AA_UseHighDpiPixmaps);

    ChatWindow window(params);
    window.raise();
    window.activateWindow();
    return QApplication::exec();
}

}  // namespace

int main(int argc, char* argv[])
{
    // The application below cannot start without a display.
    if (!HeadlessStart::displayAnswers()) {
        if (const std::optional<int> ended = HeadlessStart::run(argc, argv))
            return *ended;
    }

    QApplication app(argc, argv);
    if (const std::optional<int> answered = UtilityOptions::answer(argc, argv))
        return *answered;

    ChatStartParams params;
    params.webSocketUrl = QString::fromUtf8(argv[1]);
    return startChat(params);
}
