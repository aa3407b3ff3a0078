// Log redaction, explicit log files and job status lines.
#include "support/commonutils.h"

#include "tests/logging/LogTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

using namespace Tesmora::Common;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::SizeIs;

namespace {

namespace fs = std::filesystem;

// ----- Redaction -------------------------------------------------------------------

struct RedactionCase
{
    const char* name;
    std::string text;
    std::string redacted;
};

void PrintTo(const RedactionCase& c, std::ostream* os)
{
    *os << c.name;
}

class Redaction : public ::testing::TestWithParam<RedactionCase> {};

TEST_P(Redaction, MasksTheValuesOfListedKeys)
{
    EXPECT_EQ(RedactForLog(GetParam().text), GetParam().redacted);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Redaction,
    ::testing::Values(
        RedactionCase{"compact", R"({"user":"ann","password":"s3cret","email":"ann@example.com"})",
                      R"({"user":"ann","password":"***********","email":"***********"})"},
        RedactionCase{"blankAfterColon", R"({"password": "s3cret", "phone" :"555"})",
                      R"({"password": "***********", "phone" :"***********"})"},
        RedactionCase{"pretty", "{\n\t\"password\"\r\n  :\n    \"s3cret\"\n}",
                      "{\n\t\"password\"\r\n  :\n    \"***********\"\n}"},
        RedactionCase{"escapedQuoteInValue", R"({"password":"a\"b\"c","user":"ann"})",
                      R"({"password":"***********","user":"ann"})"},
        RedactionCase{"escapedBackslashEndsValue", R"({"password":"a\\","user":"ann"})",
                      R"({"password":"***********","user":"ann"})"},
        RedactionCase{"otherLetterCase", R"({"PassWord":"x","EMAIL":"y","appuseremail":"z","SessionKey":"k"})",
                      R"({"PassWord":"***********","EMAIL":"***********","appuseremail":"***********","SessionKey":"***********"})"},
        RedactionCase{"longerKeysKept", R"({"userpassword":"x","workemail":"y","passwords":"z"})",
                      R"({"userpassword":"x","workemail":"y","passwords":"z"})"},
        RedactionCase{"keyAsValueKept", R"({"field":"password","user":"ann"})",
                      R"({"field":"password","user":"ann"})"},
        RedactionCase{"otherValuesKept", R"({"number":42,"phone":null,"email":true,"password":{"a":"b"}})",
                      R"({"number":42,"phone":null,"email":true,"password":{"a":"b"}})"},
        RedactionCase{"quotedNumber", R"({"number":"42"})", R"({"number":"***********"})"},
        RedactionCase{"emptyValue", R"({"password":""})", R"({"password":"***********"})"},
        RedactionCase{"unclosedValue", R"({"user":"ann","password":"s3cret, more)",
                      R"({"user":"ann","password":"***********)"},
        RedactionCase{"textAroundJson", R"(6" screen; login {"email":"a@b.c"} failed)",
                      R"(6" screen; login {"email":"***********"} failed)"},
        RedactionCase{"jsonInAString", R"({"payload":"{\"password\":\"s3cret\",\"user\":\"ann\"}"})",
                      R"({"payload":"{\"password\":\"***********\",\"user\":\"ann\"}"})"},
        RedactionCase{"jsonInAStringWithEscapes", R"({"payload":"{\"password\" :\n\"a\\\"b\",\"user\":\"ann\"}"})",
                      R"({"payload":"{\"password\" :\n\"***********\",\"user\":\"ann\"}"})"},
        RedactionCase{"jsonTwoStringsDeep", R"({"a":"{\"b\":\"{\\\"password\\\":\\\"x\\\"}\"}"})",
                      R"({"a":"{\"b\":\"{\\\"password\\\":\\\"***********\\\"}\"}"})"},
        RedactionCase{"securePayload", R"({"scriptVariables":[{"type":"SECURE","value":"x"}],"user":"ann"})",
                      "Secure payload, cannot be logged"},
        RedactionCase{"oneMarkerOnly", R"({"scriptVariables":[],"password":"x"})",
                      R"({"scriptVariables":[],"password":"***********"})"},
        // The secure-payload test sees the other keys masked, but the session key not yet.
        RedactionCase{"markerInAMaskedValue", R"({"password":"SECURE","scriptVariables":1})",
                      R"({"password":"***********","scriptVariables":1})"},
        RedactionCase{"markerInTheSessionKey", R"({"sessionKey":"SECURE","scriptVariables":1})",
                      "Secure payload, cannot be logged"},
        RedactionCase{"keysNeverToLog",
                      R"({"btlkProtectorNumericalPassword":"123456-654321","BtlkProtectorExternalKeyFile": "k.bek"})",
                      R"({"btlkProtectorNumericalPassword":"***********","BtlkProtectorExternalKeyFile": "***********"})"},
        RedactionCase{"sessionKey", R"({"sessionKey":"abc","user":"ann"})",
                      R"({"sessionKey":"***********","user":"ann"})"},
        RedactionCase{"noJson", "plain text", "plain text"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RedactionLimits, EveryValueIsMaskedHoweverMany)
{
    std::string text = "[";
    for (int i = 0; i < 150; ++i)
        text += R"({"password":"value)" + std::to_string(i) + R"("},)";
    text += "{}]";
    const std::string redacted = RedactForLog(text);
    EXPECT_EQ(redacted.find("value"), std::string::npos);
    std::size_t masks = 0;
    for (std::size_t at = redacted.find(REDACTION_MASK); at != std::string::npos; at = redacted.find(REDACTION_MASK, at + 1))
        ++masks;
    EXPECT_EQ(masks, 150u);
}

TEST(RedactionLimits, MaskJsonValueTakesAnyKey)
{
    EXPECT_EQ(MaskJsonValue("token", R"({"token":"t","password":"p"})"), R"({"token":"***********","password":"p"})");
    EXPECT_EQ(MaskSecurePayload("SECURE scriptVariables"), SECURE_PAYLOAD_TEXT);
    EXPECT_EQ(MaskSecurePayload("secure scriptVariables"), "secure scriptVariables");
}

// ----- Explicit logs ---------------------------------------------------------------

class ExplicitLog : public logging_test::LoggerTest
{
protected:
    void SetUp() override
    {
        logging_test::InitOptions options;
        options.debugEnabled = true;
        init(options);
    }

    testing_support::TempDir dir;
};

TEST_F(ExplicitLog, WritesTheRedactedTextIntoATimeStampedFile)
{
    const fs::path location = dir.path() / "explicit";  // made when missing
    WriteExplicitLog(location.string(), "json", R"({"password":"p","id":1})", "payload_");

    const std::vector<std::string> names = testing_support::fileNames(location);
    ASSERT_THAT(names, SizeIs(1));
    EXPECT_THAT(names[0], MatchesRegex(R"(payload_[0-9]{8}T[0-9]{2}\.[0-9]{2}\.[0-9]{2}\.[0-9]{3}\.json)"));
    EXPECT_EQ(testing_support::readFile(location / names[0]), R"({"password":"***********","id":1})");
    EXPECT_THAT(logging_test::severityAndText(loggedLines()),
                ElementsAre("D Explicit Write: location[" + location.string() + "]"));
}

TEST_F(ExplicitLog, FailuresAreLoggedAndWriteNothing)
{
    const std::string missingParent = (dir.path() / "missing" / "explicit").string();
    const std::string location = (dir.path() / "explicit").string();
    WriteExplicitLog("", "json", "text", "payload_");
    WriteExplicitLog(missingParent, "json", "text", "payload_");
    WriteExplicitLog(location, "json", "text", "../payload_");
    WriteExplicitLog(location, "json/../../x", "text", "payload_");

    EXPECT_THAT(testing_support::fileNames(dir.path()), IsEmpty());
    EXPECT_THAT(logging_test::severityAndText(loggedLines()),
                ElementsAre("F Failed to capture explicit log due to empty location!",
                            "F Failed to capture explicit log for " + missingParent,
                            "F Failed to capture explicit log for " + location,
                            "F Failed to capture explicit log for " + location));
}

// ----- Job status lines ------------------------------------------------------------

struct JobCase
{
    const char* name;
    std::string tag;
    std::string uid;
    std::string jobName;
    std::string status;
    std::string result;
    std::string line;
};

void PrintTo(const JobCase& c, std::ostream* os)
{
    *os << c.name;
}

class JobStatus : public logging_test::LoggerTest, public ::testing::WithParamInterface<JobCase>
{
protected:
    void SetUp() override { init(); }
};

TEST_P(JobStatus, LogsOneLineOfTheNonEmptyFields)
{
    const JobCase& c = GetParam();
    LogJobStatus(c.uid, c.jobName, c.status, c.result, JobDescriptor{c.tag});
    EXPECT_THAT(logging_test::severityAndText(loggedLines()), ElementsAre(c.line));
}

INSTANTIATE_TEST_SUITE_P(
    Lines, JobStatus,
    ::testing::Values(JobCase{"markerAdded", "INSTALL", "42", "", "", "", "I AGTJOB:INSTALL uid[42] "},
                      JobCase{"markerInTag", "AGTJOB_PATCH", "", "", "done", "", "I AGTJOB_PATCH status[done] "},
                      JobCase{"allFieldsBracesKept", "T", "1", "{x}", "{}", "r", "I AGTJOB:T uid[1] name[{x}] status[{}] result[r] "},
                      JobCase{"allEmpty", "INSTALL", "", "", "", "", "E AGTJOB:INSTALL All job status params were empty!"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
