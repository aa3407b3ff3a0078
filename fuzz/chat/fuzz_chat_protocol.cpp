// The view model's incoming-message handler on arbitrary server texts: no crash, no
// hang, no leak, and a text that is not a JSON object changes nothing the window would
// see. An input is a sequence of messages separated by NUL bytes; an empty message
// stands for a socket error between them.
#include "chat/Viewmodels/ChatViewModel.h"
#include "chat/WebSocket/ChatWebSocketClient.h"

#include "FuzzSupport.h"

#include <QCoreApplication>
#include <QJsonDocument>

#include <nlohmann/json.hpp>
#include <sanitizer/lsan_interface.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

// Qt 5.15's JSON parser leaks the values it drops when an object repeats a key, e.g.
// {"m":[1],"m":2}, as soon as it closes that object, even if the text fails later. That
// leak is the toolkit's; this finds the texts that can trigger it, so that only they run
// without leak checking.
class DuplicateKeyFinder : public nlohmann::json_sax<nlohmann::json>
{
public:
    bool found = false;
    std::size_t read;  // the whole text, or up to the byte the strict grammar refused

    explicit DuplicateKeyFinder(std::size_t size) : read(size) {}

    bool start_object(std::size_t) override
    {
        keys.emplace_back();
        return true;
    }
    bool end_object() override
    {
        keys.pop_back();
        return true;
    }
    bool key(string_t& name) override
    {
        found = found || !keys.back().insert(name).second;
        return true;
    }
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override
    {
        read = position;
        return false;
    }

private:
    std::vector<std::set<std::string>> keys;
};

bool MayRepeatKey(const QByteArray& utf8)
{
    DuplicateKeyFinder finder(static_cast<std::size_t>(utf8.size()));
    nlohmann::json::sax_parse(utf8.begin(), utf8.end(), &finder, nlohmann::json::input_format_t::json, true);
    if (finder.found)
        return true;
    // Qt reads some texts further than the strict grammar (unknown escapes, raw control
    // characters, lone surrogates, ".5", ...). Up to where the strict scan stopped both read
    // the same objects and keys; past it, an object that Qt closes may repeat a key.
    QJsonParseError error;
    {
        __lsan::ScopedDisabler toolkitLeaks;
        QJsonDocument::fromJson(utf8, &error);
    }
    const int qtRead = error.error == QJsonParseError::NoError ? utf8.size() : error.offset;
    return finder.read < static_cast<std::size_t>(qtRead);
}

// Hands one text to the handler; true when the text is a JSON object.
bool Handle(ChatWebSocketClient& client, const QString& text, const QByteArray& utf8)
{
    emit client.messageReceivedSignal(text);
    return QJsonDocument::fromJson(utf8).isObject();
}

void Deliver(ChatWebSocketClient& client, const QByteArray& bytes, const int& emitted)
{
    if (bytes.isEmpty()) {
        emit client.errorOccurredSignal(QStringLiteral("fuzzed error"));
        return;
    }
    const QString text = QString::fromUtf8(bytes);
    const QByteArray utf8 = text.toUtf8();  // what the handler parses
    const int before = emitted;
    bool isObject = false;
    if (MayRepeatKey(utf8)) {
        __lsan::ScopedDisabler toolkitLeaks;
        isObject = Handle(client, text, utf8);
    } else {
        isObject = Handle(client, text, utf8);
    }
    if (!isObject)
        fuzz_support::Require(emitted == before, "a text that is not a JSON object emitted a record");
}

}  // namespace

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
