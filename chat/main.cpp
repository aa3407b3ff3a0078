#include "chat/ChatStartParams.h"
#include "chat/UtilityOptions.h"

#include <QApplication>
#include <QTextStream>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    ChatStartParams params;

    if (argc < 2) {
        QTextStream(stdout) << "Params not provided!";
        return -1;
    }

    const QString argument = QString::fromUtf8(argv[1]);
    if (UtilityOptions::run(argument, QString::fromLocal8Bit(argv[0])))
        return 0;

    params.webSocketUrl = argument;
    return 0;
}
