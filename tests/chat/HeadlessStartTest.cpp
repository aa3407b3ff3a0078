// The check for a display that main makes before anything else: its answer, and that it
// leaves no connection open for the chat that follows.
#include "chat/HeadlessStart.h"

#include <QDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

int openDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System).size());
}

// Sets DISPLAY for the life of the object, then puts the harness's back.
class DisplayVariable
{
public:
    explicit DisplayVariable(const char* value)
        : saved(std::getenv("DISPLAY"))
    {
        setenv("DISPLAY", value, 1);
    }
    ~DisplayVariable() { setenv("DISPLAY", saved.c_str(), 1); }

private:
    std::string saved;
};

TEST(DisplayCheck, AnswersForTheHarnessDisplayAndClosesTheConnection)
{
    ASSERT_NE(std::getenv("DISPLAY"), nullptr);
    const int before = openDescriptors();
    EXPECT_TRUE(HeadlessStart::displayAnswers());
    EXPECT_EQ(openDescriptors(), before);
}

TEST(DisplayCheck, NoServerDoesNotAnswer)
{
    // A display number that no server on the test machine uses.
    const DisplayVariable unused(":97");
    const int before = openDescriptors();
    EXPECT_FALSE(HeadlessStart::displayAnswers());
    EXPECT_EQ(openDescriptors(), before);
}

}  // namespace
