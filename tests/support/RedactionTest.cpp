// Log redaction, explicit log files and job status lines.
#include "support/commonutils.h"

#include "tests/logging/LogTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

using namespace Tesmora::Common;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::MatchesRegex;
using ::testing::Not;
using ::testing::SizeIs;

namespace {

namespace fs = std::filesystem;

// ----- Redaction -------------------------------------------------------------------

struct RedactionCase
{
    // Printed by PrintTo and returned by the name generator of the instantiation, so each value
    // must be a distinct test-name suffix made only of letters, digits and underscores, as
    // googletest requires.
    const char* name;
    std::string text;
    // The whole expected output, compared byte for byte, so blanks, line breaks and escapes
    // outside the masked values must come back exactly as given.
    std::string redacted;
};

// googletest finds this overload by argument-dependent lookup, so a failing case is shown by its
// name and not as a byte dump of the whole struct.
void PrintTo(const RedactionCase& c, std::ostream* os)
{
    *os << c.name;
}

// Holds no state of its own; each test reads its case through GetParam.
class Redaction : public ::testing::TestWithParam<RedactionCase> {};

TEST_P(Redaction, MasksTheValuesOfListedKeys)
{
    EXPECT_EQ(RedactForLog(GetParam().text), GetParam().redacted);
}

// The cases show the rules the redactor keeps. A listed key matches whole and in any ASCII letter
// case, so "passwords" stays and "PassWord" is masked. A value of any type becomes the same quoted
// mask, so "s3cret", "" and 42 all turn into "***********", while null stays null. An object or
// string left unclosed is masked to the end of the text. JSON written inside a string is searched
// too, and the mask is quoted the way its key is. A text holding both secure-payload markers is
// replaced whole by one sentence.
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
        RedactionCase{"everyValueType",
                      R"({"number":42,"phone":null,"email":true,"password":{"a":"b"},"appUserEmail":["x"],"sessionKey":false})",
                      R"({"number":"***********","phone":null,"email":"***********","password":"***********","appUserEmail":"***********","sessionKey":"***********"})"},
        RedactionCase{"bareWord", R"(login "password": s3cret, "user": ann)", R"(login "password": "***********", "user": ann)"},
        RedactionCase{"unclosedObject", R"({"user":"ann","password":{"a":[1,)", R"({"user":"ann","password":"***********")"},
        RedactionCase{"escapedKey", R"({"pass\u0077ord":"s3cret","user":"\u0061nn"})",
                      R"({"pass\u0077ord":"***********","user":"\u0061nn"})"},
        RedactionCase{"escapedKeysNotListed", R"({"pass\u0077ords":1,"pass\\word":2,"passwor\u0064\u0000":3})",
                      R"({"pass\u0077ords":1,"pass\\word":2,"passwor\u0064\u0000":3})"},
        RedactionCase{"nestedQuotesWrittenAsUnicode", R"({"p":"{\u0022password\u0022:\u0022S\u0022}"})",
                      R"({"p":"{\u0022password\u0022:\u0022***********\u0022}"})"},
        RedactionCase{"maskQuotedAsItsKey", R"({"p":"{\u0022number\u0022:42,\"phone\":[1]}"})",
                      R"({"p":"{\u0022number\u0022:\u0022***********\u0022,\"phone\":\"***********\"}"})"},
        RedactionCase{"nestedEscapedBlanks", R"({"p":"{\"password\"\n:\t42}"})",
                      R"({"p":"{\"password\"\n:\t\"***********\"}"})"},
        RedactionCase{"nestedUnclosedArray", R"({"p":"{\"email\":[\"a\"","user":"ann"})",
                      R"({"p":"{\"email\":\"***********\"","user":"ann"})"},
        RedactionCase{"escapedJsonWithoutQuotes", R"(body={\"number\":4111})", R"(body={\"number\":\"***********\"})"},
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
        RedactionCase{"securePayloadKeyEscaped", R"({"script\u0056ariables":[{"type":"SECURE","value":"x"}]})",
                      "Secure payload, cannot be logged"},
        RedactionCase{"securePayloadTwoStringsDeep",
                      R"({"p":"{\"scriptVariables\":[{\"type\":\"\\u0053ECURE\",\"value\":\"x\"}]}"})",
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
        RedactionCase{"backslashAtTheEnd", R"({"password":"x","user":"ann"} in C:\)",
                      R"({"password":"***********","user":"ann"} in C:\)"},
        // The backslash ends the string that holds it, and escapes nothing beyond.
        RedactionCase{"nestedValueEndingInABackslash", R"({"p":"{\"password\":\"abc\\"})",
                      R"({"p":"{\"password\":\"***********"})"},
        // A key is read no further than the string that holds it.
        RedactionCase{"nestedKeyRunningToTheEndOfItsString", R"({"\"password":"s3cret"})", R"({"\"password":"s3cret"})"},
        RedactionCase{"noJson", "plain text", "plain text"}),
    [](const auto& info) { return std::string(info.param.name); });

// ----- Leaks ---------------------------------------------------------------------------

struct LeakCase
{
    // Also the test-name suffix, so it must be unique and made only of letters, digits and
    // underscores.
    const char* name;
    std::string text;
    std::vector<std::string> secrets;  // as they are written in the text
    // Whether nlohmann's reader accepts the text. The test requires the redacted text to get the
    // same verdict, so valid JSON must stay valid and the cases marked false must not become
    // valid.
    bool json = true;
};

// Same role as the RedactionCase printer: a failure is shown under the case's name.
void PrintTo(const LeakCase& c, std::ostream* os)
{
    *os << c.name;
}

class RedactionLeak : public ::testing::TestWithParam<LeakCase> {};

// These checks hold for any redaction result rather than an exact string, so they catch secrets
// that survive in forms the exact cases do not spell out.
TEST_P(RedactionLeak, NoSecretRemainsAndJsonStaysJson)
{
    const LeakCase& c = GetParam();
    // Checks the case itself first. If its json flag disagreed with the reader, the final check
    // would compare against a wrong flag, so the case stops here.
    ASSERT_EQ(json::accept(c.text), c.json);
    const std::string redacted = RedactForLog(c.text);
    for (const std::string& secret : c.secrets) {
        // A secret missing from the input would let the next check pass without testing anything,
        // so its presence is asserted first.
        ASSERT_THAT(c.text, HasSubstr(secret));
        EXPECT_THAT(redacted, Not(HasSubstr(secret)));
    }
    // The redacted text is printed on failure so the spot that broke or formed JSON can be seen.
    EXPECT_EQ(json::accept(redacted), c.json) << redacted;
}

// Each secret is listed in the form it has in the text, so an escaped number must vanish as its
// escapes. "object" also lists "hash", so a masked object loses its inner keys as well.
// "numberWithFractionAndExponent" lists the number without its sign, so the digits after the minus
// must be gone too. "escapedQuotesInValue" lists the parts on both sides of escaped quotes, so the
// value must not end at an escaped quote.
INSTANTIATE_TEST_SUITE_P(
    Texts, RedactionLeak,
    ::testing::Values(
        LeakCase{"keyLetterEscaped", R"({"pass\u0077ord":"s3cret"})", {"s3cret"}},
        LeakCase{"keyFirstLetterEscaped", R"({"\u0065mail":"a@b.c"})", {"a@b.c"}},
        LeakCase{"keyAllEscapedUpperHex", R"({"\u0050\u0041\u0053\u0053\u0057\u004F\u0052\u0044":"s3cret"})", {"s3cret"}},
        LeakCase{"sessionKeyEscaped", R"({"session\u004Bey":"k3y"})", {"k3y"}},
        LeakCase{"keyNeverToLogEscaped", R"({"btlkProtector\u004eumericalPassword":123456})", {"123456"}},
        LeakCase{"nestedQuotesUnicode", R"({"p":"{\u0022password\u0022:\u0022s3cret\u0022}"})", {"s3cret"}},
        LeakCase{"nestedQuotesMixed", R"({"p":"{\"password\u0022:\u0022s3cret\"}"})", {"s3cret"}},
        LeakCase{"nestedTwoDeepUnicode", R"({"a":"{\"b\":\"{\\u0022password\\u0022:\\u0022s3cret\\u0022}\"}"})", {"s3cret"}},
        LeakCase{"nestedTwoDeepBackslashUnicode",
                 R"({"a":"{\"b\":\"{\u005c\u0022password\u005c\u0022:\u005c\"s3cret\u005c\"}\"}"})", {"s3cret"}},
        LeakCase{"nestedThreeDeep", R"({"a":"{\"b\":\"{\\\"c\\\":\\\"{\\\\\\\"phone\\\\\\\":5551234}\\\"}\"}"})", {"5551234"}},
        LeakCase{"jsonInAKey", R"({"{\"password\":\"s3cret\"}":1})", {"s3cret"}},
        LeakCase{"escapedJsonWithoutQuotes", R"(body={\"password\":\"s3cret\"})", {"s3cret"}, false},
        LeakCase{"mixedCase", R"({"PaSsWoRd":"s3cret","eMaIl":5551234})", {"s3cret", "5551234"}},
        LeakCase{"blanksAroundColon", "{\"password\" \t\r\n: \n\"s3cret\",\"phone\"  :  5551234}", {"s3cret", "5551234"}},
        LeakCase{"nestedEscapedBlanks", R"({"p":"{\"password\"\u0020\n:\t\"s3cret\"}"})", {"s3cret"}},
        LeakCase{"numbers", R"({"phone":5551234,"number":4111111111111111})", {"5551234", "4111111111111111"}},
        LeakCase{"numberWithFractionAndExponent", R"({"number":-41.5e3})", {"41.5e3"}},
        LeakCase{"booleans", R"({"password":true,"email":false})", {"true", "false"}},
        LeakCase{"array", R"({"email":["a@b.c","d@e.f"]})", {"a@b.c", "d@e.f"}},
        LeakCase{"object", R"({"password":{"hash":"s3cret","salt":"x"}})", {"s3cret", "hash"}},
        LeakCase{"bracketsInStringsOfAnArray", R"({"email":[{"x":"a]b}c"},"d@e.f"]})", {"d@e.f"}},
        LeakCase{"nestedArray", R"({"p":"{\"email\":[\"a@b.c\"]}"})", {"a@b.c"}},
        LeakCase{"nestedNumberOfEscapedDigits", R"({"p":"{\"number\":\u0034\u0031\u0031\u0031}"})",
                 {R"(\u0034\u0031\u0031\u0031)"}},
        LeakCase{"surrogatePairs", R"({"\ud83d\ude00":"\ud83d\ude00","p":"{\"\ud83d\ude00\":1,\"password\":\"s3cret\"}"})",
                 {"s3cret"}},
        // No JSON reader takes a lone surrogate, but the quote after it is still a quote.
        LeakCase{"loneSurrogateBeforeAQuote", R"({"p":"\ud83d\u0022password\u0022:\u0022s3cret\u0022"})", {"s3cret"}, false},
        LeakCase{"escapedQuotesInValue", R"({"password":"s3\u0022cr\"et"})", {R"(s3\u0022cr)", R"(\"et)"}}),
    [](const auto& info) { return std::string(info.param.name); });

// JSON held in a string, that string's JSON held in a string, and so on, each level written
// with the escapes \u0022 and \u005c, so that the text grows slowly with the depth.
std::string NestedInStrings(int depth)
{
    // The innermost object, with "s3cret" its only secret. "ann", under the unlisted key "user",
    // must survive at every depth.
    std::string text = R"({"user":"ann","password":"s3cret"})";
    for (int level = 0; level < depth; ++level) {
        std::string escaped;
        for (const char c : text)
            escaped += c == '"' ? R"(\u0022)" : c == '\\' ? R"(\u005c)" : std::string(1, c);
        // The escaped text becomes the string value of "level", inside new raw quotes that the
        // next level escapes in turn.
        text = R"({"level":")" + escaped + R"("})";
    }
    return text;
}

TEST(RedactionLimits, JsonNestedInStringsIsMaskedAtEveryDepth)
{
    // At these depths the exact output is fixed: the text unchanged except for the six letters of
    // the secret.
    for (const int depth : {1, 5, 16}) {
        const std::string text = NestedInStrings(depth);
        std::string expected = text;
        // Only the letters are replaced, not the escaped quotes around them, because the mask is
        // quoted the same way as the value it replaces. The secret occurs once, so find hits the
        // only spot.
        expected.replace(expected.find("s3cret"), 6, REDACTION_MASK);
        EXPECT_EQ(RedactForLog(text), expected) << depth;
    }
    // Deeper down the innermost strings are masked whole.
    const std::string redacted = RedactForLog(NestedInStrings(40));
    EXPECT_THAT(redacted, Not(HasSubstr("s3cret")));
    EXPECT_TRUE(json::accept(redacted));
}

TEST(RedactionLimits, EveryValueIsMaskedHoweverMany)
{
    // Each object is followed by a comma, and the closing "{}" gives the last comma an element, so
    // the text is a valid array of 151 objects.
    std::string text = "[";
    for (int i = 0; i < 150; ++i)
        text += R"({"password":"value)" + std::to_string(i) + R"("},)";
    text += "{}]";
    const std::string redacted = RedactForLog(text);
    // Every secret starts with "value", so one search shows that none of the 150 survives.
    EXPECT_EQ(redacted.find("value"), std::string::npos);
    std::size_t masks = 0;
    // Counts each place the mask occurs. The masks here stand apart from each other, so searching
    // on from one character past a hit finds only the next mask.
    for (std::size_t at = redacted.find(REDACTION_MASK); at != std::string::npos; at = redacted.find(REDACTION_MASK, at + 1))
        ++masks;
    // One mask per value, so the 150 values were neither merged nor cut short into fewer masks.
    EXPECT_EQ(masks, 150u);
}

TEST(RedactionLimits, MaskJsonValueTakesAnyKey)
{
    // Only the given key is masked: "password", which RedactForLog masks, stays untouched here.
    EXPECT_EQ(MaskJsonValue("token", R"({"token":"t","password":"p"})"), R"({"token":"***********","password":"p"})");
    // Only A to Z are letters of another case: '@' and '[' stand next to them.
    EXPECT_EQ(MaskJsonValue("azure", R"({"AZURE":"t"})"), R"({"AZURE":"***********"})");
    // '@' and '`' differ by 32, as 'A' and 'a' do, and '[' and '{' differ in the same way. Folding
    // case by that difference on any byte would match these pairs, so they must stay unmasked.
    EXPECT_EQ(MaskJsonValue("@", R"({"`":"t"})"), R"({"`":"t"})");
    EXPECT_EQ(MaskJsonValue("[", R"({"{":"t"})"), R"({"{":"t"})");
    // The markers are found in plain text as well as in JSON, and the whole text is replaced by
    // SECURE_PAYLOAD_TEXT.
    EXPECT_EQ(MaskSecurePayload("SECURE scriptVariables"), SECURE_PAYLOAD_TEXT);
    // Unlike the keys, the SECURE marker matches only in upper case.
    EXPECT_EQ(MaskSecurePayload("secure scriptVariables"), "secure scriptVariables");
}

// ----- Keys beyond ASCII -----------------------------------------------------------

struct KeyCase
{
    // A std::string rather than const char*, since BoundaryKeyCases builds names at run time and
    // each case must own its name.
    std::string name;
    // The key as passed to MaskJsonValue: raw UTF-8 or, in the last cases, bytes that are not
    // UTF-8.
    std::string key;
    std::string text;  // holds kSecret once
    // Whether MaskJsonValue must replace kSecret. When false, the text must come back unchanged.
    bool masked;
};

void PrintTo(const KeyCase& c, std::ostream* os)
{
    *os << c.name;
}

// Its length is taken with strlen when the expected text is built.
constexpr char kSecret[] = "s3cr3t";

class KeyBeyondAscii : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyBeyondAscii, MatchesTheMemberHoweverItsKeyIsWritten)
{
    const KeyCase& c = GetParam();
    std::string expected = c.text;
    // The secret must occur exactly once; otherwise the expected text would mask the wrong
    // occurrence or leave one in place.
    const std::size_t secret = expected.find(kSecret);
    ASSERT_NE(secret, std::string::npos);
    ASSERT_EQ(expected.find(kSecret, secret + 1), std::string::npos);
    // Only the secret itself is replaced, so the mask takes the value's place between its quotes.
    if (c.masked)
        expected.replace(secret, std::strlen(kSecret), REDACTION_MASK);
    // Compared byte for byte, so every escape or raw byte of the key must be left as written.
    EXPECT_EQ(MaskJsonValue(c.key, c.text), expected);
}

// U+1F511 beyond the plane of 16-bit units, escaped as the pair \ud83d\udd11.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyBeyondAscii,
    ::testing::Values(
        KeyCase{"latinRaw", "pässwort", R"({"pässwort":"s3cr3t"})", true},
        KeyCase{"latinEscaped", "pässwort", R"({"p\u00e4sswort":"s3cr3t"})", true},
        KeyCase{"latinEscapedUpperHex", "pässwort", R"({"p\u00E4sswort" : "s3cr3t"})", true},
        KeyCase{"latinRawInAString", "pässwort", R"({"p":"{\"pässwort\":\"s3cr3t\"}"})", true},
        KeyCase{"latinEscapedInAString", "pässwort", R"({"p":"{\"p\\u00e4sswort\":\"s3cr3t\"}"})", true},
        KeyCase{"latinEscapedForTheString", "pässwort", R"({"p":"{\"p\u00e4sswort\":\"s3cr3t\"}"})", true},
        KeyCase{"asciiLettersOfTheKeyInUpperCase", "pässwort", R"({"PäSSWORT":"s3cr3t"})", true},
        KeyCase{"cjkRaw", "密码", R"({"user":"ann","密码":"s3cr3t"})", true},
        KeyCase{"cjkEscaped", "密码", R"({"\u5bc6\u7801":"s3cr3t"})", true},
        KeyCase{"cjkHalfEscaped", "密码", R"({"密\u7801" : "s3cr3t"})", true},
        KeyCase{"cjkRawInAString", "密码", R"({"p":"{\"密码\":\"s3cr3t\"}"})", true},
        KeyCase{"cjkEscapedInAString", "密码", R"({"p":"{\"\\u5bc6\\u7801\":\"s3cr3t\"}"})", true},
        KeyCase{"cjkTwoStringsDeep", "密码", R"({"a":"{\"b\":\"{\\\"\\\\u5bc6码\\\":\\\"s3cr3t\\\"}\"}"})", true},
        KeyCase{"pairRaw", "🔑", R"({"🔑":"s3cr3t"})", true},
        KeyCase{"pairEscaped", "🔑", R"({"\ud83d\udd11":"s3cr3t"})", true},
        KeyCase{"pairEscapedUpperHex", "🔑", R"({"\uD83D\uDD11":"s3cr3t"})", true},
        KeyCase{"pairRawInAString", "🔑", R"({"p":"{\"🔑\":\"s3cr3t\"}"})", true},
        KeyCase{"pairEscapedInAString", "🔑", R"({"p":"{\"\\ud83d\\udd11\":\"s3cr3t\"}"})", true},
        // An escape the string does not know reads as its second character, here an escaped one.
        KeyCase{"latinEscapedAfterAnUnknownEscape", "pässwort", R"({"p":"{\"p\\\u00e4sswort\":\"s3cr3t\"}"})", true},
        KeyCase{"everyHexDigit", "\u0123\u4567\u89ab\ucdef", R"({"\u0123\u4567\u89ab\ucdef":"s3cr3t"})", true},
        KeyCase{"everyHexDigitUpperCase", "\u0123\u4567\u89ab\ucdef", R"({"\u0123\u4567\u89AB\uCDEF":"s3cr3t"})", true},
        // Near misses.
        KeyCase{"latinUpperCaseLetterBeyondAscii", "pässwort", R"({"PÄSSWORT":"s3cr3t"})", false},
        KeyCase{"latinUpperCaseEscape", "pässwort", R"({"p\u00c4sswort":"s3cr3t"})", false},
        KeyCase{"latinCombiningMark", "pässwort", R"({"pa\u0308sswort":"s3cr3t"})", false},
        KeyCase{"latinAsciiLetter", "pässwort", R"({"passwort":"s3cr3t"})", false},
        KeyCase{"latinOneByte", "pässwort", "{\"p\xe4" "sswort\":\"s3cr3t\"}", false},
        KeyCase{"cjkLonger", "密码", R"({"\u5bc6\u7801\u7801":"s3cr3t"})", false},
        KeyCase{"cjkShorter", "密码", R"({"密":"s3cr3t"})", false},
        KeyCase{"cjkTruncatedCharacter", "密码", "{\"\xe5\xaf\xe7\xa0\":\"s3cr3t\"}", false},
        KeyCase{"cjkAsValue", "密码", R"({"k":"密码","v":"s3cr3t"})", false},
        KeyCase{"pairReversed", "🔑", R"({"\udd11\ud83d":"s3cr3t"})", false},
        KeyCase{"pairOfAHighAndAnotherUnit", "🔑", R"({"\ud83c\ue111":"s3cr3t"})", false},
        KeyCase{"pairWithALoneHighAfterIt", "🔑", R"({"\ud83d\udd11\ud83d":"s3cr3t"})", false},
        KeyCase{"pairHighEscapedLowRaw", "🔑", "{\"\\ud83d\xed\xb4\x91\":\"s3cr3t\"}", false},
        KeyCase{"pairAsRawSurrogates", "🔑", "{\"\xed\xa0\xbd\xed\xb4\x91\":\"s3cr3t\"}", false},
        // Keys given that are not UTF-8 match their bytes only, never an escape.
        KeyCase{"keyOfOneByteRaw", "p\xe4" "sswort", "{\"p\xe4" "sswort\":\"s3cr3t\"}", true},
        KeyCase{"keyOfOneByteEscaped", "p\xe4" "sswort", R"({"p\u00e4sswort":"s3cr3t"})", false},
        KeyCase{"keyOfARawSurrogate", "\xed\xa0\xbd", R"({"\ud83d":"s3cr3t"})", false},
        KeyCase{"keyOfARawSurrogateEscapedAsAPair", "\xed\xa0\xbd", R"({"\ud83d\udd11":"s3cr3t"})", false},
        KeyCase{"keyOfARawLowSurrogate", "\xed\xb4\x91", R"({"\udd11":"s3cr3t"})", false}),
    [](const auto& info) { return info.param.name; });

// Characters where UTF-8 takes one byte more, and the neighbours of the surrogates, each
// in a key "k<character>y" written in every form a key may hold it.
struct BoundaryCharacter
{
    // Test-name prefix, joined with the suffix of each form of the key.
    const char* name;
    const char* utf8;
    const char* escape;  // lower-case hex digits
};

// Each row pairs a character's raw UTF-8 bytes with its JSON escape. The last two rows lie beyond
// 16 bits, so they need a surrogate pair of escapes.
const BoundaryCharacter kBoundaryCharacters[] = {
    {"U007F", "\x7f", R"(\u007f)"},
    {"U0080", "\xc2\x80", R"(\u0080)"},
    {"U07FF", "\xdf\xbf", R"(\u07ff)"},
    {"U0800", "\xe0\xa0\x80", R"(\u0800)"},
    {"UD7FF", "\xed\x9f\xbf", R"(\ud7ff)"},
    {"UE000", "\xee\x80\x80", R"(\ue000)"},
    {"UFFFF", "\xef\xbf\xbf", R"(\uffff)"},
    {"U10000", "\xf0\x90\x80\x80", R"(\ud800\udc00)"},
    {"U10FFFF", "\xf4\x8f\xbf\xbf", R"(\udbff\udfff)"},
};

std::string UpperHex(std::string escape)
{
    std::transform(escape.begin(), escape.end(), escape.begin(),
                   [](char c) { return c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c; });
    return escape;
}

// `text` as it is written inside a string: its backslashes and quotes escaped.
std::string InAString(const std::string& text)
{
    std::string escaped;
    for (const char c : text)
        escaped += c == '"' || c == '\\' ? std::string{'\\', c} : std::string(1, c);
    return escaped;
}

// Four cases per character, 36 in all from the nine rows, and each is expected to be masked.
std::vector<KeyCase> BoundaryKeyCases()
{
    std::vector<KeyCase> cases;
    for (const BoundaryCharacter& character : kBoundaryCharacters) {
        const std::string name = character.name;
        const std::string key = std::string("k") + character.utf8 + "y";
        // An object with one member, whose key is written as given and whose value is the secret.
        const auto member = [](const std::string& written) { return "{\"" + written + R"(":"s3cr3t"})"; };
        const std::string escaped = std::string("k") + character.escape + "y";
        cases.push_back({name + "Raw", key, member(key), true});
        cases.push_back({name + "Escaped", key, member(escaped), true});
        cases.push_back({name + "EscapedUpperHex", key, member("k" + UpperHex(character.escape) + "y"), true});
        cases.push_back({name + "EscapedInAString", key, R"({"p":")" + InAString(member(escaped)) + R"("})", true});
    }
    return cases;
}

// A second instantiation into the same suite. Its prefix, Boundaries, keeps its names apart from
// those under Keys.
INSTANTIATE_TEST_SUITE_P(Boundaries, KeyBeyondAscii, ::testing::ValuesIn(BoundaryKeyCases()),
                         [](const auto& info) { return info.param.name; });

// ----- Explicit logs ---------------------------------------------------------------

class ExplicitLog : public logging_test::LoggerTest
{
protected:
    void SetUp() override
    {
        logging_test::InitOptions options;
        // Debug is on so that the D line WriteExplicitLog logs before writing is captured.
        options.debugEnabled = true;
        init(options);
    }

    // A fresh temporary folder per test, so files from another test can neither take names nor
    // show up in fileNames.
    testing_support::TempDir dir;
};

TEST_F(ExplicitLog, WritesTheRedactedTextIntoATimeStampedFile)
{
    const fs::path location = dir.path() / "explicit";  // made when missing
    // The prefix, a time stamp and the extension make the file name, and the text is redacted
    // before it is written.
    WriteExplicitLog(location.string(), "json", R"({"password":"p","id":1})", "payload_");

    const std::vector<std::string> names = testing_support::fileNames(location);
    ASSERT_THAT(names, SizeIs(1));
    // The stamp is the date, T, then hours, minutes, seconds and milliseconds joined by dots, the
    // same form ExplicitLogName builds.
    EXPECT_THAT(names[0], MatchesRegex(R"(payload_[0-9]{8}T[0-9]{2}\.[0-9]{2}\.[0-9]{2}\.[0-9]{3}\.json)"));
    EXPECT_EQ(testing_support::readFile(location / names[0]), R"({"password":"***********","id":1})");
    // A successful write logs only this debug line naming the location.
    EXPECT_THAT(logging_test::severityAndText(loggedLines()),
                ElementsAre("D Explicit Write: location[" + location.string() + "]"));
}

TEST_F(ExplicitLog, FailuresAreLoggedAndWriteNothing)
{
    // Only the last folder of a location is created, so a location whose parent is missing fails.
    const std::string missingParent = (dir.path() / "missing" / "explicit").string();
    const std::string location = (dir.path() / "explicit").string();
    // Four rejected calls: an empty location, a missing parent, a prefix that climbs out with
    // "..", and an extension that holds a path.
    WriteExplicitLog("", "json", "text", "payload_");
    WriteExplicitLog(missingParent, "json", "text", "payload_");
    WriteExplicitLog(location, "json", "text", "../payload_");
    WriteExplicitLog(location, "json/../../x", "text", "payload_");

    // None of the calls leaves an entry under the temporary folder that fileNames reports.
    EXPECT_THAT(testing_support::fileNames(dir.path()), IsEmpty());
    // The empty location gets its own message. The other three each log an F line naming the
    // location they were given.
    EXPECT_THAT(logging_test::severityAndText(loggedLines()),
                ElementsAre("F Failed to capture explicit log due to empty location!",
                            "F Failed to capture explicit log for " + missingParent,
                            "F Failed to capture explicit log for " + location,
                            "F Failed to capture explicit log for " + location));
}

// The explicit log name of "payload_" and "json" at the local time `when`.
std::string ExplicitLogName(std::chrono::system_clock::time_point when)
{
    // Milliseconds since the epoch are split into whole seconds, for the calendar stamp, and a
    // remainder, for the fraction. For example, 1,234,567 ms give second 1234 and ".567".
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(milliseconds / 1000);
    std::tm local{};
    // Converts in the local time zone, because the names the writer makes must match for the
    // comparisons in the tests.
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H.%M.%S", &local);
    char fraction[8];
    // ".%03d" pads to three digits, so 7 ms gives ".007" and every name has the same width.
    std::snprintf(fraction, sizeof fraction, ".%03d", static_cast<int>(milliseconds % 1000));
    return std::string("payload_") + stamp + fraction + ".json";
}

// The explicit log names of the milliseconds from now on, made by `plant` in turn until
// they reach `ahead` past the clock once all are made: a busy machine may take longer to
// make them than the span they cover.
std::vector<std::string> PlantNamesAhead(std::chrono::milliseconds ahead,
                                         const std::function<void(const std::string&, std::size_t)>& plant)
{
    using Clock = std::chrono::system_clock;
    // One name per millisecond, in the order planted, so later entries hold later stamps.
    std::vector<std::string> planted;
    // The outer loop repeats while the last name planted is less than `ahead` past the clock. With
    // ahead at 100 ms, a pass plants names up to 200 ms beyond the clock at its start; if that
    // pass took 150 ms, the last name is only 50 ms ahead, so another pass continues from there.
    for (Clock::time_point next = Clock::now(); next < Clock::now() + ahead;) {
        // The limit is fixed when the pass starts, so a pass ends even when planting runs slower
        // than the clock.
        for (const Clock::time_point until = Clock::now() + 2 * ahead; next < until;
             next += std::chrono::milliseconds(1)) {
            planted.push_back(ExplicitLogName(next));
            // plant gets the name and its index in planted, so a caller can treat one position
            // differently.
            plant(planted.back(), planted.size() - 1);
        }
    }
    return planted;
}

TEST_F(ExplicitLog, NamesTakenByLinksOrFilesAreNeitherFollowedNorReplaced)
{
    const fs::path location = dir.path() / "explicit";
    // Created here, unlike in the first test, so links can be placed in it before the write.
    fs::create_directory(location);
    const fs::path victim = dir.path() / "victim.txt";
    // The target of every link. It keeps its text only if the writer never opens a planted name.
    testing_support::writeFile(victim, "victim");
    // Links to the victim under the stamps of the next 100 milliseconds and more, one of
    // them a file.
    const std::vector<std::string> planted =
        PlantNamesAhead(std::chrono::milliseconds(100), [&](const std::string& name, std::size_t index) {
            // One name holds a plain file rather than a link, to show that an existing file is not
            // replaced either.
            if (index == 50)
                testing_support::writeFile(location / name, "file");
            else
                fs::create_symlink(victim, location / name);
        });

    // Every name from now until at least 100 ms ahead is taken, so the writer must find a later
    // one.
    WriteExplicitLog(location.string(), "json", R"({"password":"p"})", "payload_");

    // Still unchanged, so no write went through a link.
    EXPECT_EQ(testing_support::readFile(victim), "victim");
    EXPECT_EQ(testing_support::readFile(location / planted[50]), "file");
    std::vector<std::string> written;
    for (const std::string& name : testing_support::fileNames(location)) {
        // A name outside the planted list is one the writer made. Every planted name other than
        // the file must still be a link.
        if (std::find(planted.begin(), planted.end(), name) == planted.end()) {
            written.push_back(name);
        } else if (name != planted[50]) {
            EXPECT_TRUE(fs::is_symlink(location / name)) << name;
        }
    }
    // Exactly one new file, so the writer neither gave up nor wrote twice.
    ASSERT_THAT(written, SizeIs(1));
    EXPECT_THAT(written[0], MatchesRegex(R"(payload_[0-9]{8}T[0-9]{2}\.[0-9]{2}\.[0-9]{2}\.[0-9]{3}\.json)"));
    // Every field of a name has a fixed width, so string order follows time while the zone offset
    // stays the same. The new name therefore lies past every planted one.
    EXPECT_GT(written[0], planted.back());
    EXPECT_EQ(testing_support::readFile(location / written[0]), R"({"password":"***********"})");
}

TEST_F(ExplicitLog, NamesPlantedForSecondsAheadMakeItGiveUp)
{
    const fs::path location = dir.path() / "explicit";
    fs::create_directory(location);
    const fs::path victim = dir.path() / "victim.txt";
    testing_support::writeFile(victim, "victim");
    // Seconds of names ahead, more than the attempts it makes.
    const std::vector<std::string> planted = PlantNamesAhead(
        std::chrono::seconds(3), [&](const std::string& name, std::size_t) { fs::create_symlink(victim, location / name); });

    // Every name for at least three seconds ahead is taken, which outlasts the writer's attempts.
    WriteExplicitLog(location.string(), "json", "text", "payload_");

    // The clock's name is still before the last planted one, so the writer returned without
    // waiting out the planted span.
    EXPECT_LT(ExplicitLogName(std::chrono::system_clock::now()), planted.back())
        << "it waited for a free name past the planted ones";
    // The folder holds only the planted links, so no new file was made.
    EXPECT_THAT(testing_support::fileNames(location), SizeIs(planted.size()));
    EXPECT_EQ(testing_support::readFile(victim), "victim");
}

TEST_F(ExplicitLog, LogsOfTheSameMillisecondAllRemainWhole)
{
    // Written one after the other, several of them share a millisecond.
    const fs::path location = dir.path() / "explicit";
    // Multisets compare contents together with their counts, so a lost, doubled or overwritten
    // file changes the result.
    std::multiset<std::string> texts;
    for (int i = 0; i < 20; ++i) {
        // Each text differs from the others, so a file that one write overwrote or that two writes
        // mixed cannot match.
        const std::string text = R"({"id":)" + std::to_string(i) + R"(,"text":"log )" + std::to_string(i) + R"("})";
        WriteExplicitLog(location.string(), "json", text, "payload_");
        texts.insert(text);
    }

    std::multiset<std::string> found;
    for (const std::string& name : testing_support::fileNames(location))
        found.insert(testing_support::readFile(location / name));
    // Every text is found whole in a file of its own, even for writes stamped with the same
    // millisecond.
    EXPECT_EQ(found, texts);
}

TEST_F(ExplicitLog, AFileThatCannotBeCreatedIsNotReported)
{
    // A regular file stands where the location folder would have to be.
    const fs::path notAFolder = dir.path() / "file";
    testing_support::writeFile(notAFolder, "file");
    WriteExplicitLog(notAFolder.string(), "json", "text", "payload_");

    // The file is left as it was; nothing was written over it.
    EXPECT_EQ(testing_support::readFile(notAFolder), "file");
    // Only the debug line is logged. Unlike the failures in the test above, no F line reports this
    // one.
    EXPECT_THAT(logging_test::severityAndText(loggedLines()),
                ElementsAre("D Explicit Write: location[" + notAFolder.string() + "]"));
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
    // The expected line as severity letter and text, trailing blank included.
    std::string line;
};

void PrintTo(const JobCase& c, std::ostream* os)
{
    *os << c.name;
}

// LoggerTest supplies the captured lines and WithParamInterface supplies the parameters, without a
// second testing::Test base.
class JobStatus : public logging_test::LoggerTest, public ::testing::WithParamInterface<JobCase>
{
protected:
    void SetUp() override { init(); }
};

TEST_P(JobStatus, LogsOneLineOfTheNonEmptyFields)
{
    const JobCase& c = GetParam();
    // The tag reaches LogJobStatus inside a JobDescriptor.
    LogJobStatus(c.uid, c.jobName, c.status, c.result, JobDescriptor{c.tag});
    // Exactly one line per call, whatever the fields hold.
    EXPECT_THAT(logging_test::severityAndText(loggedLines()), ElementsAre(c.line));
}

// Each non-empty field is written as its label with the value in brackets and a blank after it.
// Empty fields are left out, and braces in values are kept. A tag such as INSTALL gets "AGTJOB:"
// in front, while a tag such as AGTJOB_PATCH is used as it is. So tag INSTALL and uid "42" give
// "AGTJOB:INSTALL uid[42] ". When all four fields are empty, a single error line is logged
// instead.
INSTANTIATE_TEST_SUITE_P(
    Lines, JobStatus,
    ::testing::Values(JobCase{"markerAdded", "INSTALL", "42", "", "", "", "I AGTJOB:INSTALL uid[42] "},
                      JobCase{"markerInTag", "AGTJOB_PATCH", "", "", "done", "", "I AGTJOB_PATCH status[done] "},
                      JobCase{"allFieldsBracesKept", "T", "1", "{x}", "{}", "r", "I AGTJOB:T uid[1] name[{x}] status[{}] result[r] "},
                      JobCase{"allEmpty", "INSTALL", "", "", "", "", "E AGTJOB:INSTALL All job status params were empty!"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
