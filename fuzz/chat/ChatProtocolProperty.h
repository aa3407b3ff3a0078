#pragma once

// What the chat protocol fuzzer checks of the view model's incoming-message handler, apart
// from libFuzzer so that a test can check it too: a text that is not a JSON object emits no
// record, neither an event nor a message. An input is a sequence of messages separated by
// NUL bytes; an empty message stands for a socket error between them.

#include <QByteArray>

#include <functional>

class ChatViewModel;

namespace chat_protocol_property {

// How one text reaches the handler: parse, the property's own parse of the text, then
// handText, which hands the text to the handler. The fuzzer weighs what that parse leaves
// behind to lift leak checking around the handler for a text whose parse by the toolkit
// alone leaks.
using TextGuard = std::function<void(const std::function<void()>& parse, const std::function<void()>& handText)>;

// Feeds the input to the view model's client; false as soon as a text that is not a JSON
// object made the view model emit a record.
bool Holds(ChatViewModel& viewModel, const QByteArray& input, const TextGuard& guard);

}  // namespace chat_protocol_property
