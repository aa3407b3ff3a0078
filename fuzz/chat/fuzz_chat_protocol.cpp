// The view model's incoming-message handler on arbitrary server texts: no crash, no
// hang, no leak, and a text that is not a JSON object changes nothing the window would
// see (ChatProtocolProperty.h, which also tells how an input is read).
#include "ChatProtocolProperty.h"

#include "chat/Viewmodels/ChatViewModel.h"

#include "FuzzSupport.h"

#include <QCoreApplication>

#include <sanitizer/allocator_interface.h>
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace {

// Qt 5.15's JSON parser leaks the values it drops when an object repeats a key, e.g.
// {"m":[1],"m":2}, as soon as it closes that object, even if the text fails later. That
// leak is the toolkit's, so a text runs without leak checking when, and only when, Qt's
// parse of that text alone leaves live bytes behind.

// Whether the allocator holds other live bytes after the parse, its result destroyed, than
// before it.
bool LeavesBytes(const std::function<void()>& parse)
{
    const std::size_t before = __sanitizer_get_current_allocated_bytes();
    parse();
    return __sanitizer_get_current_allocated_bytes() != before;
}

// Whether the toolkit's parse of the text alone leaks; what this parse leaks is not reported.
bool ToolkitParseLeaks(const std::function<void()>& parse)
{
    __lsan::ScopedDisabler toolkitLeaks;
    // A static that Qt allocates on its first use would look like a leak of the first text
    // to reach it: a text that seems to leave bytes behind is weighed once more.
    return LeavesBytes(parse) && LeavesBytes(parse);
}

void HandWithoutToolkitLeaks(const std::function<void()>& parse, const std::function<void()>& handText)
{
    std::optional<__lsan::ScopedDisabler> toolkitLeaks;
    if (ToolkitParseLeaks(parse))
        toolkitLeaks.emplace();
    handText();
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
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<int>(size));
    fuzz_support::Require(chat_protocol_property::Holds(viewModel, input, HandWithoutToolkitLeaks),
                          "a text that is not a JSON object emitted a record");
    return 0;
}
