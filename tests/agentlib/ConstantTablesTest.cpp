/*
 * Checks the library's constant tables against exact sizes, chosen entries and regular-expression
 * patterns. The tables covered are installer error messages, resource folder addresses, sensitive
 * JSON key names in three string types, header constants, agent endpoint paths and addresses, and
 * the three server host tables. The counts are exact, so adding or removing a table entry fails a
 * test until its expected number changes. Hosts in addresses are matched by pattern rather than in
 * full, and the host tables are checked for shape as well as for chosen entries.
 */
#include "agentlib/agentendpoints.h"
#include "agentlib/agentheaders.h"
#include "agentlib/antivirusinstaller.h"
#include "agentlib/serverhosts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

namespace {

using namespace Tesmora::AgentLib;

// If text is shorter than prefix, compare sees a shorter substring, so the result is simply false.
bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The size check must come first: for a shorter text, the unsigned subtraction would wrap around.
bool EndsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

TEST(InstallerErrorMessages, HoldsTheInstallersCodes)
{
    // 29 entries, among them every code from -9 to -1; code 0 has no message.
    EXPECT_EQ(INSTALLER_ERROR_MESSAGES.size(), 29);
    for (int code = -9; code <= -1; ++code)
        EXPECT_TRUE(INSTALLER_ERROR_MESSAGES.contains(code)) << code;
    EXPECT_EQ(INSTALLER_ERROR_MESSAGES.value(100501), QStringLiteral("Failed to unpack installation package"));
    EXPECT_EQ(INSTALLER_ERROR_MESSAGES.value(3010),
              QStringLiteral("Error code returned when installer runs silent and it needs reboot to finish its "
                             "maintenance process"));
    EXPECT_TRUE(INSTALLER_ERROR_MESSAGES.value(183).contains(QStringLiteral("without \"modify\", \"repair\" or "
                                                                            "\"remove\" command line")));
    EXPECT_FALSE(INSTALLER_ERROR_MESSAGES.contains(0));
}

TEST(AvResourceUrls, NameTheVendorFolderAndItsMacFolder)
{
    const std::string vendor = AV_RESOURCE_URLS.vendorFolder.toStdString();
    EXPECT_TRUE(std::regex_match(vendor, std::regex("https://[A-Za-z0-9.-]+/Bitdefender/"))) << vendor;
    // The address for the second platform is the vendor folder with "MAC/" appended.
    EXPECT_EQ(AV_RESOURCE_URLS.macFolder, AV_RESOURCE_URLS.vendorFolder + QStringLiteral("MAC/"));
}

TEST(SensitiveJsonKeys, ThreeQuotedKeysInEachStringType)
{
    const std::vector<std::string> expected{"\"btlkProtectorNumericalPassword\"",
                                            "\"btlkProtectorExternalKeyFile\"", "\"password\""};
    EXPECT_EQ(SENSITIVE_JSON_KEYS.utf8, expected);
    ASSERT_EQ(SENSITIVE_JSON_KEYS.wide.size(), 3u);
    ASSERT_EQ(SENSITIVE_JSON_KEYS.qt.size(), 3u);
    for (size_t i = 0; i < expected.size(); ++i) {
        // Widening each byte gives the right wide string only because the keys are ASCII.
        EXPECT_EQ(SENSITIVE_JSON_KEYS.wide[i], std::wstring(expected[i].begin(), expected[i].end()));
        EXPECT_EQ(SENSITIVE_JSON_KEYS.qt[i].toStdString(), expected[i]);
    }
    // 32 counts the two surrounding double quotes, which belong to every key.
    EXPECT_EQ(SENSITIVE_JSON_KEYS.utf8.front().size(), 32u);
}

TEST(HeaderConstants, ChosenEntries)
{
    EXPECT_EQ(AMZ_SSE_HEADER, "x-amz-server-side-encryption");
    EXPECT_EQ(CLOCK_UPDATED_EVENT, "CLOCK_UPDATED");
    EXPECT_STREQ(GENERIC_FILE_BIN_NAME, "ktgenericfile.bin");
    EXPECT_STREQ(HTTP_HEADER_LINES.contentEncodingGzip, "Content-Encoding: gzip");
    EXPECT_STREQ(HTTP_HEADER_LINES.contentTypeJson, "Content-Type: application/json");
}

TEST(AgentEndpointPaths, ThirtyTwoRelativePathsWithOneRepeated)
{
    ASSERT_EQ(AGENT_ENDPOINT_PATHS.size(), 32u);
    EXPECT_EQ(*AGENT_ENDPOINT_PATHS.front(), "agent/submit/data");
    EXPECT_EQ(*AGENT_ENDPOINT_PATHS.back(), "agent/job/cloudberry");
    EXPECT_EQ(*AGENT_ENDPOINT_PATHS[9], "agent/config/shadowprotect");
    // Entries 9 and 19 hold the same text, which is why deduplication below leaves 31 of the 32.
    EXPECT_EQ(*AGENT_ENDPOINT_PATHS[19], *AGENT_ENDPOINT_PATHS[9]);
    EXPECT_EQ(*AGENT_ENDPOINT_PATHS[21], "agent/config/networklocation");
    for (const std::string* path : AGENT_ENDPOINT_PATHS)
        EXPECT_TRUE(StartsWith(*path, "agent/")) << *path;

    std::vector<std::string> texts;
    for (const std::string* path : AGENT_ENDPOINT_PATHS)
        texts.push_back(*path);
    std::sort(texts.begin(), texts.end());
    // std::unique only removes adjacent duplicates, so the sort must come first.
    EXPECT_EQ(std::unique(texts.begin(), texts.end()) - texts.begin(), 31);
}

TEST(AgentEndpointConstants, AbsoluteRelativeAndTokenLookupAddresses)
{
    int absolute = 0;
    int relative = 0;
    std::vector<std::string> tokenLookup;
    // Every constant must fall into one of three groups, checked in order; any other text is
    // reported as a failure.
    for (const char* constant : AGENT_ENDPOINT_CONSTANTS) {
        const std::string text = constant;
        if (StartsWith(text, "/ws/"))
            ++absolute;
        else if (StartsWith(text, "https://"))
            tokenLookup.push_back(text);
        else if (StartsWith(text, "agent/"))
            ++relative;
        else
            ADD_FAILURE() << text;
    }
    EXPECT_EQ(absolute, 37);
    EXPECT_EQ(relative, 3);
    ASSERT_EQ(tokenLookup.size(), 2u);
    for (const std::string& address : tokenLookup)
        EXPECT_TRUE(std::regex_match(address, std::regex("https://[A-Za-z0-9.-]+/ws/global-token-lookup")))
            << address;
    // The two token-lookup addresses must be on different hosts.
    EXPECT_NE(tokenLookup[0], tokenLookup[1]);

    EXPECT_STREQ(SIGNAL_PATH_PREFIX, "/ws/agent/signal");
    // EXPECT_EQ on two const char* compares addresses, so the table must hold this very pointer,
    // not an equal copy.
    EXPECT_EQ(AGENT_ENDPOINT_CONSTANTS[2], SIGNAL_PATH_PREFIX);
    EXPECT_STREQ(AGENT_ENDPOINT_CONSTANTS[23], "/ws/agent/config/networkLocation");
    EXPECT_STREQ(AGENT_ENDPOINT_CONSTANTS.back(), "/ws/agent/config/browserManagement/0");
}

// Expected shape of one host table: entry count, how many domains start with "." and how many
// entries have prefixMatch set.
struct TableShape
{
    const char* name;
    const ServerHostTable* table;
    size_t entries;
    size_t domainSuffixes;
    size_t prefixMatches;
};

void PrintTo(const TableShape& shape, std::ostream* os)
{
    *os << shape.name;
}

class ServerHostTableShape : public ::testing::TestWithParam<TableShape> {};

// Labels must be lowercase, with digits and hyphens allowed after the first character. A domain is
// either a suffix starting with "." or a full name of at least two parts.
TEST_P(ServerHostTableShape, HasItsEntries)
{
    const TableShape& shape = GetParam();
    EXPECT_EQ(shape.table->size(), shape.entries);
    size_t suffixes = 0;
    size_t prefixMatches = 0;
    for (const auto& [label, entry] : *shape.table) {
        EXPECT_TRUE(std::regex_match(label, std::regex("[a-z0-9][a-z0-9-]*"))) << label;
        EXPECT_TRUE(std::regex_match(entry.domain, std::regex("\\.?[a-z0-9-]+(\\.[a-z0-9-]+)+"))) << entry.domain;
        suffixes += StartsWith(entry.domain, ".");
        prefixMatches += entry.prefixMatch;
        // Only domain suffixes complete names by prefix.
        if (entry.prefixMatch) {
            EXPECT_TRUE(StartsWith(entry.domain, ".")) << label;
        }
    }
    EXPECT_EQ(suffixes, shape.domainSuffixes);
    EXPECT_EQ(prefixMatches, shape.prefixMatches);
}

INSTANTIATE_TEST_SUITE_P(
    Tables, ServerHostTableShape,
    ::testing::Values(TableShape{"Production", &SERVER_HOST_TABLES.production, 13, 10, 5},
                      TableShape{"Staging", &SERVER_HOST_TABLES.staging, 1, 0, 0},
                      TableShape{"Test", &SERVER_HOST_TABLES.test, 6, 3, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ServerHostTables, MainDomainEntries)
{
    // Because the default domain starts with ".", EndsWith on a full host name finds the hosts
    // below it. The !StartsWith test excludes the suffix entries themselves.
    ASSERT_TRUE(StartsWith(DEFAULT_SERVER_DOMAIN, "."));
    const auto countMainDomain = [](const ServerHostTable& table) {
        return std::count_if(table.begin(), table.end(),
                             [](const auto& item) { return item.second.domain == DEFAULT_SERVER_DOMAIN; });
    };
    EXPECT_EQ(countMainDomain(SERVER_HOST_TABLES.production), 4);
    EXPECT_EQ(countMainDomain(SERVER_HOST_TABLES.test), 3);
    // One production server is a regional host below the main domain.
    EXPECT_EQ(std::count_if(SERVER_HOST_TABLES.production.begin(), SERVER_HOST_TABLES.production.end(),
                            [](const auto& item) {
                                return !StartsWith(item.second.domain, ".") &&
                                       EndsWith(item.second.domain, DEFAULT_SERVER_DOMAIN);
                            }),
              1);
    // The development entry is the test table's only prefix match.
    for (const auto& [label, entry] : SERVER_HOST_TABLES.test) {
        if (entry.prefixMatch) {
            EXPECT_EQ(entry.domain, DEFAULT_SERVER_DOMAIN) << label;
        }
    }
}

}  // namespace
