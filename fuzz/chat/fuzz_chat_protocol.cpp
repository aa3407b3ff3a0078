// The view model's incoming-message handler on arbitrary server texts: no crash, no
// hang, no leak, and a text that is not a JSON object changes nothing the window would
// see. An input is a sequence of messages separated by NUL bytes; an empty message
// stands for a socket error between them.
#include "chat/Viewmodels/ChatViewModel.h"
#include "chat/WebSocket/ChatWebSocketClient.h"

#include "FuzzSupport.h"

#include <QCoreApplication>
#include <QJsonDocument>

#include <sanitizer/allocator_interface.h>
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace {

// Qt 5.15's JSON parser leaks the values it drops when an object repeats a key, e.g.
// {"m":[1],"m":2}, as soon as it closes that object, even if the text fails later. That
// leak is the toolkit's, so a text runs without leak checking when, and only when, Qt's
// parse of that text alone leaves live bytes behind.
struct ToolkitParse
{
    bool isObject = false;
    bool leaks = false;
};

// Whether the allocator holds other live bytes after a parse of the text, its result
// destroyed, than before it.
bool ParseLeavesBytes(const QByteArray& utf8, bool& isObject)
{
    const std::size_t before = __sanitizer_get_current_allocated_bytes();
    isObject = QJsonDocument::fromJson(utf8).isObject();
    return __sanitizer_get_current_allocated_bytes() != before;
}

// Parses the text alone, as the handler will; what this parse leaks is not reported.
ToolkitParse ParseAlone(const QByteArray& utf8)
{
    __lsan::ScopedDisabler toolkitLeaks;
    ToolkitParse parse;
    // A static that Qt allocates on its first use would look like a leak of the first text
    // to reach it: a text that seems to leave bytes behind is weighed once more.
    parse.leaks = ParseLeavesBytes(utf8, parse.isObject) && ParseLeavesBytes(utf8, parse.isObject);
    return parse;
}

void Deliver(ChatWebSocketClient& client, const QByteArray& bytes, const int& emitted)
{
    if (bytes.isEmpty()) {
        emit client.errorOccurredSignal(QStringLiteral("fuzzed error"));
        return;
    }
    const QString text = QString::fromUtf8(bytes);
    const ToolkitParse parse = ParseAlone(text.toUtf8());  // the bytes the handler parses
    const int before = emitted;
    {
        std::optional<__lsan::ScopedDisabler> toolkitLeaks;
        if (parse.leaks)
            toolkitLeaks.emplace();
        emit client.messageReceivedSignal(text);
    }
    if (!parse.isObject)
        fuzz_support::Require(emitted == before, "a text that is not a JSON object emitted a record");
}

}  // namespace

// libFuzzer searches the whole heap for leaks after each input that allocated more blocks
// than it freed, as every input with the toolkit's leak does. The search walks every block
// the allocator has handed out, freed ones waiting in quarantine too; a smaller quarantine
// keeps it affordable and is still far larger than what one input frees.
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=64";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    fuzz_support::SilenceLogging();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ChatViewModel viewModel;
    auto* client = viewModel.findChild<ChatWebSocketClient*>();
    fuzz_support::Require(client != nullptr, "the view model owns a client");

    int emitted = 0;
    QObject::connect(&viewModel, &ChatViewModel::eventAdded, [&](const ChatEvent&) { ++emitted; });
    QObject::connect(&viewModel, &ChatViewModel::messageAdded, [&](const ChatMessage&) { ++emitted; });

    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<int>(size));
    for (const QByteArray& bytes : input.split('\0'))
        Deliver(*client, bytes, emitted);
    return 0;
}
