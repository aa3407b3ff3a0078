#include "ChatProtocolProperty.h"

#include "chat/Viewmodels/ChatViewModel.h"
#include "chat/WebSocket/ChatWebSocketClient.h"

#include "FuzzSupport.h"

#include <QJsonDocument>

namespace chat_protocol_property {

bool Holds(ChatViewModel& viewModel, const QByteArray& input, const TextGuard& guard)
{
    auto* client = viewModel.findChild<ChatWebSocketClient*>();
    fuzz_support::Require(client != nullptr, "the view model owns a client");

    int records = 0;
    const QObject counter;  // ends the counting with this call
    QObject::connect(&viewModel, &ChatViewModel::eventAdded, &counter, [&records] { ++records; });
    QObject::connect(&viewModel, &ChatViewModel::messageAdded, &counter, [&records] { ++records; });

    // "x\0\0y" splits into "x", "" and "y": a socket error falls between the two texts.
    for (const QByteArray& bytes : input.split('\0')) {
        if (bytes.isEmpty()) {
            emit client->errorOccurredSignal(QStringLiteral("fuzzed error"));
            continue;
        }
        const QString text = QString::fromUtf8(bytes);
        const int before = records;
        bool isObject = false;
        guard([&] { isObject = QJsonDocument::fromJson(text.toUtf8()).isObject(); },  // the bytes the handler parses
              [&] { emit client->messageReceivedSignal(text); });
        // Errors are never checked; a JSON object may emit any number of records.
        if (!isObject && records != before)
            return false;
    }
    return true;
}

}  // namespace chat_protocol_property
