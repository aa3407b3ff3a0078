// The agent's record of its environment variables, and the functions run once per name
// with their flags in the distress monitor's store.
#include "agentlib/agentutils.h"

#include "support/monitoring/distressmonitor.h"
#include "tests/logging/LogTestSupport.h"
#include "tests/support/monitoring/MemoryStorage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

namespace {

using namespace Tesmora::AgentLib;
using Tesmora::Common::DistressMonitor;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Variables = std::map<std::wstring, std::wstring>;

const char* Environment(const char* name)
{
    return std::getenv(name);
}

// Copies the record while holding its own mutex, so that the assertions compare a snapshot.
Variables Recorded(AgentEnvVariables& variables)
{
    std::lock_guard<std::mutex> lock(variables.m_mutex);
    return variables.m_variables;
}

TEST(AgentEnvVariables, SetRecordsAndAppliesAndAnEmptyValueRemoves)
{
    AgentEnvVariables variables;
    // Set returns the object itself, so calls chain. Each wide value reaches the process
    // environment in its UTF-8 form.
    EXPECT_EQ(&variables.Set(L"PRAVELLO_TEST_A", L"caf\u00e9").Set(L"PRAVELLO_TEST_B", L"2"), &variables);
    EXPECT_EQ(Recorded(variables), (Variables{{L"PRAVELLO_TEST_A", L"caf\u00e9"}, {L"PRAVELLO_TEST_B", L"2"}}));
    EXPECT_STREQ(Environment("PRAVELLO_TEST_A"), "caf\xc3\xa9");

    // A new value replaces the record as well as the variable.
    variables.Set(L"PRAVELLO_TEST_A", L"second");
    EXPECT_EQ(Recorded(variables).at(L"PRAVELLO_TEST_A"), L"second");
    EXPECT_STREQ(Environment("PRAVELLO_TEST_A"), "second");

    // An empty value erases both the record entry and the variable itself.
    variables.Set(L"PRAVELLO_TEST_A", L"");
    EXPECT_EQ(Recorded(variables), (Variables{{L"PRAVELLO_TEST_B", L"2"}}));
    EXPECT_EQ(Environment("PRAVELLO_TEST_A"), nullptr);

    // A variable the record never held is removed all the same.
    ::setenv("PRAVELLO_TEST_C", "from outside", 1);
    variables.Set(L"PRAVELLO_TEST_C", L"");
    EXPECT_EQ(Recorded(variables), (Variables{{L"PRAVELLO_TEST_B", L"2"}}));
    EXPECT_EQ(Environment("PRAVELLO_TEST_C"), nullptr);
    // Removes the variable that is left, so that later tests in this process do not see it.
    variables.Set(L"PRAVELLO_TEST_B", L"");
}

TEST(AgentEnvVariables, ProcessWideRecordIsSwapped)
{
    AgentEnvVariables* const initial = GetAgentEnvVariables();
    ASSERT_NE(initial, nullptr);
    EXPECT_THAT(Recorded(*initial), IsEmpty());

    auto replacement = std::make_shared<AgentEnvVariables>();
    AgentEnvVariables* const made = replacement.get();
    // The pointer passed in gets the previous record back, so the caller becomes its only owner (a
    // use_count of 1). Swapping again with the same pointer restores the initial record.
    SetAgentEnvVariables(replacement);
    EXPECT_EQ(GetAgentEnvVariables(), made);
    EXPECT_EQ(replacement.get(), initial) << "the caller holds the previous record";
    EXPECT_EQ(replacement.use_count(), 1);

    SetAgentEnvVariables(replacement);
    EXPECT_EQ(GetAgentEnvVariables(), initial);
}

// The store behind the monitor, counting its writes; it may refuse them.
class FlagStore : public distress_test::MemoryStorage
{
public:
    // Counts every attempt, refused ones included, so that `writes` shows how often the flag was
    // written.
    bool Set(const std::string& key, const std::string& value) override
    {
        ++writes;
        return refuses ? false : MemoryStorage::Set(key, value);
    }

    bool refuses = false;
    int writes = 0;
};

struct OneTimeCase
{
    const char* name;
    const char* stored;  // the flag before the call; null: none
    bool refuses;        // the store's Set returns false
    bool result;
    int runs;
    int writes;
    std::vector<std::string> lines;
};

// Makes gtest print only the case name in its messages, not the bytes of the struct.
void PrintTo(const OneTimeCase& c, std::ostream* os)
{
    *os << c.name;
}

class OneTimeFunction : public logging_test::LoggerTest, public ::testing::WithParamInterface<OneTimeCase>
{
protected:
    void SetUp() override
    {
        // The store is installed before the logger starts capturing. TearDown clears the monitor's
        // pointer before the fixture's store is destroyed.
        DistressMonitor::SetStorage(&store);
        init();
    }
    void TearDown() override
    {
        DistressMonitor::SetStorage(nullptr);
        LoggerTest::TearDown();
    }

    FlagStore store;
};

TEST_P(OneTimeFunction, RunsUnlessItsFlagSaysOtherwise)
{
    const OneTimeCase& c = GetParam();
    if (c.stored != nullptr)
        store.entries["migrate-settings"] = c.stored;
    store.refuses = c.refuses;
    int runs = 0;
    EXPECT_EQ(ExecuteOneTimeFunction([&] { ++runs; }, "migrate-settings"), c.result);
    EXPECT_EQ(runs, c.runs);
    EXPECT_EQ(store.writes, c.writes);
    if (c.result) {
        EXPECT_EQ(store.entries.at("migrate-settings"), "1");
    }
    EXPECT_EQ(logging_test::severityAndText(loggedLines()), c.lines);
}

// An absent flag or "0" runs the function and writes "1". A flag of "1" skips and logs. Any other
// text, the empty one included, skips without logging. When the store refuses the flag, one write
// is attempted and the function does not run, so the flag is written before the function runs.
const OneTimeCase kOneTimeCases[] = {
    {"NeverRun", nullptr, false, true, 1, 1,
     {"I will attempt to execute migrate-settings", "I success executing one time function migrate-settings"}},
    {"StoredZero", "0", false, true, 1, 1,
     {"I will attempt to execute migrate-settings", "I success executing one time function migrate-settings"}},
    {"AlreadyRun", "1", false, false, 0, 0, {"I already executed migrate-settings"}},
    {"OtherFlag", "2", false, false, 0, 0, {}},
    {"EmptyFlag", "", false, false, 0, 0, {}},
    {"StoreRefusesTheFlag", nullptr, true, false, 0, 1,
     {"I will attempt to execute migrate-settings", "E failed executing one time function migrate-settings"}},
};

// Names each instance after its case's `name`.
INSTANTIATE_TEST_SUITE_P(Cases, OneTimeFunction, ::testing::ValuesIn(kOneTimeCases),
                         [](const ::testing::TestParamInfo<OneTimeCase>& info) { return info.param.name; });

class OneTimeFunctionStore : public logging_test::LoggerTest
{
protected:
    void SetUp() override { init(); }
    void TearDown() override
    {
        DistressMonitor::SetStorage(nullptr);
        LoggerTest::TearDown();
    }
};

// Because the flag is written first, a function that throws still counts as done. Its exception
// reaches the caller, and the next call does not run the function.
TEST_F(OneTimeFunctionStore, SecondCallSkipsAndAThrowingFunctionKeepsItsFlag)
{
    FlagStore store;
    DistressMonitor::SetStorage(&store);
    int runs = 0;
    EXPECT_TRUE(ExecuteOneTimeFunction([&] { ++runs; }, "first"));
    EXPECT_FALSE(ExecuteOneTimeFunction([&] { ++runs; }, "first"));
    EXPECT_EQ(runs, 1);

    EXPECT_THROW(ExecuteOneTimeFunction([] { throw std::runtime_error("half-way"); }, "second"),
                 std::runtime_error);
    EXPECT_FALSE(ExecuteOneTimeFunction([&] { ++runs; }, "second")) << "not tried again";
    EXPECT_EQ(runs, 1);
}

// SetUp installs no store here, so the monitor has none. In the test above, TearDown also clears
// the pointer to that test's local store, which goes away when the test ends.
TEST_F(OneTimeFunctionStore, WithoutAStoreNothingRuns)
{
    bool ran = false;
    EXPECT_FALSE(ExecuteOneTimeFunction([&] { ran = true; }, "orphan"));
    EXPECT_FALSE(ran);
    EXPECT_THAT(logging_test::severityAndText(loggedLines()),
                ElementsAre("E no store to record one time function orphan"));
}

}  // namespace
