// pravello-chat-server: a local chat server for development and tests (not part of
// the product). It listens on 127.0.0.1 only and plays the server's side of the JSON
// chat protocol for one chat session between the technician "Alex Morgan"
// (participant id "tech-alex") and the user "Jordan Lee" ("user-jordan", sent as
// "userUid" in every message); the chat id is "chat-1001".
//
// Options:
//   --port <n>         port to listen on (default 8765; 0 picks a free port)
//   --history <n>      history messages in "chatJoined" (default 4: the canned
//                      conversation, which starts with a "SYSTEM" message; more repeat it)
//   --no-join          do not send "chatJoined" when a client connects
//   --echo             answer every "sendMessage" with a "messageSent" of the same
//                      text and "participantUid"
//   --demo             play the technician: answer every "sendMessage" with a
//                      "typing" notice and, after the reply delay, a "messageSent";
//                      the end of standard input does not stop the server
//   --reply-delay <ms> the demo's delay before its answer (default 1500)
//
// Standard output: first the line "listening 127.0.0.1:<port>", then one compact
// JSON object per line, keys sorted, every value a string:
//   {"connection":"1","event":"connected","origin":"...","resource":"/path?query"}
//   {"connection":"1","event":"received","text":"<the text message as received>"}
//   {"connection":"1","event":"binary","hex":"<the binary message in hex>"}
//   {"connection":"1","event":"sent","text":"<the text message sent>"}
//   {"code":"1000","connection":"1","event":"closed","initiator":"client","reason":""}
//       initiator "client": the client sent the first close frame, code and reason
//       are its; "server": the close command did, code and reason are the server's;
//       "none": the connection ended without a close handshake, code and reason "".
//   {"event":"listening","port":"<n>"}   after "listen"
//   {"event":"not-listening"}            after "stop-listening"
//   {"event":"error","text":"..."}       a bad command, or a command with no client
// Connections are numbered from 1 in the order they arrive.
//
// Standard input: one command per line. Commands that send go to every open connection.
//   send <text>                   send <text> unchanged as a text message
//   chatJoined                    send "chatJoined" again
//   history <n>                   history length of later "chatJoined" messages
//   message <text>                "messageSent" from the technician
//   typing [<uid>]                "typing" from <uid> (default the technician)
//   participantJoined <uid> <name>
//   participantLeft [<uid>]       (default the technician)
//   chatEnded [<uid>]             (default the technician)
//   close [<code> [<reason>]]     close every connection (code 1000 to 1015, default 1000)
//   abort                         drop every connection without a close handshake
//   stop-listening                refuse new connections; open ones stay
//   listen                        listen again on the same port
//   quit                          exit
// Without --demo the end of standard input works as "quit".

#include "ChatServer.h"
#include "LineReader.h"
#include "ServerMessages.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <unistd.h>

using namespace chatserver;

namespace {

// An option's number, or its default; value stays as it is for an option without either.
bool readNumber(const QCommandLineParser& parser, const QString& name, int max, int& value)
{
    const QString text = parser.value(name);
    if (text.isEmpty())
        return true;
    bool ok = false;
    value = text.toInt(&ok);
    return ok && value >= 0 && value <= max;
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pravello-chat-server"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Local chat server for development and tests, on 127.0.0.1.\n"
                       "Commands on standard input: send, chatJoined, history, message, typing,\n"
                       "participantJoined, participantLeft, chatEnded, close, abort, stop-listening,\n"
                       "listen, quit (tools/chat-server/main.cpp describes them)."));
    parser.addHelpOption();
    parser.addOptions({
        {QStringLiteral("port"), QStringLiteral("Port on 127.0.0.1 (0: any free port)."), QStringLiteral("n"),
         QStringLiteral("8765")},
        {QStringLiteral("history"), QStringLiteral("History messages in chatJoined."), QStringLiteral("n")},
        {QStringLiteral("no-join"), QStringLiteral("Do not send chatJoined on connect.")},
        {QStringLiteral("echo"), QStringLiteral("Echo every sendMessage as messageSent.")},
        {QStringLiteral("demo"), QStringLiteral("Answer like a technician; keep running at end of input.")},
        {QStringLiteral("reply-delay"), QStringLiteral("Delay of the demo's answers."), QStringLiteral("ms"),
         QStringLiteral("1500")},
    });
    parser.process(app);

    ServerOptions options;
    int port = 0;
    options.historyCount = historyTemplateSize();
    if (!readNumber(parser, QStringLiteral("port"), 65535, port)
        || !readNumber(parser, QStringLiteral("history"), 100000, options.historyCount)
        || !readNumber(parser, QStringLiteral("reply-delay"), 3600000, options.replyDelayMs)) {
        std::fprintf(stderr, "pravello-chat-server: bad number in the options\n");
        return 2;
    }
    options.port = static_cast<quint16>(port);
    options.joinOnConnect = !parser.isSet(QStringLiteral("no-join"));
    options.echo = parser.isSet(QStringLiteral("echo"));
    options.demo = parser.isSet(QStringLiteral("demo"));

    ChatServer server(options);
    if (!server.listen()) {
        std::fprintf(stderr, "pravello-chat-server: cannot listen on 127.0.0.1:%d: %s\n", port,
                     qPrintable(server.errorString()));
        return 1;
    }
    std::printf("listening 127.0.0.1:%u\n", static_cast<unsigned>(server.port()));
    std::fflush(stdout);

    LineReader input(STDIN_FILENO);
    QObject::connect(&input, &LineReader::lineRead, &server, &ChatServer::runCommand);
    if (!options.demo)
        QObject::connect(&input, &LineReader::finished, &app, &QCoreApplication::quit);
    QObject::connect(&server, &ChatServer::quitRequested, &app, &QCoreApplication::quit);
    return app.exec();
}
