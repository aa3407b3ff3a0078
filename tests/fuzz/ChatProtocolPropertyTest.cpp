// The chat protocol fuzzer's property over its seeds: it holds for the view model, and it
// fails a view model that emits a record for a text that is not a JSON object.
#include "ChatProtocolProperty.h"

#include "chat/Viewmodels/ChatViewModel.h"
#include "chat/WebSocket/ChatWebSocketClient.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

// Qt's JSON parser leaks what it drops when an object repeats a key, as some seeds do; the
// fuzzer tells those leaks from the handler's; this test checks only the property.
extern "C" int __lsan_is_turned_off()
{
    return 1;
}

namespace {

const QString kSeeds = QStringLiteral(PRAVELLO_CHAT_PROTOCOL_SEEDS);

QByteArray seed(const QString& name)
{
    QFile file(kSeeds + '/' + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

void handPlainly(const std::function<void()>& parse, const std::function<void()>& handText)
{
    parse();
    handText();
}

TEST(ChatProtocolProperty, HoldsForTheViewModelOnEverySeed)
{
    const QStringList names = QDir(kSeeds).entryList(QDir::Files);
    ASSERT_FALSE(names.isEmpty()) << kSeeds.toStdString();
    for (const QString& name : names) {
        ChatViewModel viewModel;
        EXPECT_TRUE(chat_protocol_property::Holds(viewModel, seed(name), handPlainly)) << name.toStdString();
    }
}

// A record that a faulty view model emits for every text it gets, after its own.
struct Fault
{
    const char* name;
    std::function<void(ChatViewModel&)> emitRecord;
};

void PrintTo(const Fault& fault, std::ostream* os)
{
    *os << fault.name;
}

class FaultyViewModel : public ::testing::TestWithParam<Fault> {};

// One seed's text is JSON but no object, the other's is no JSON at all.
TEST_P(FaultyViewModel, FailsOnSeedsWithATextThatIsNotAJsonObject)
{
    for (const char* name : {"array", "repeated-key-then-error"}) {
        ChatViewModel viewModel;
        QObject::connect(viewModel.findChild<ChatWebSocketClient*>(), &ChatWebSocketClient::messageReceivedSignal,
                         [&viewModel] { GetParam().emitRecord(viewModel); });
        EXPECT_FALSE(chat_protocol_property::Holds(viewModel, seed(name), handPlainly)) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Records, FaultyViewModel,
    ::testing::Values(Fault{"Event", [](ChatViewModel& viewModel) { emit viewModel.eventAdded({}); }},
                      Fault{"Message", [](ChatViewModel& viewModel) { emit viewModel.messageAdded({}); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
