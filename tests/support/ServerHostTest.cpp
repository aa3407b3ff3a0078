// ResolveServerHost over the server host tables. Labels and domains are deployment
// settings, so the cases are taken from the tables themselves.
#include "support/commonutils.h"

#include "agentlib/serverhosts.h"

#include <boost/algorithm/string/case_conv.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <vector>

using namespace Tesmora::Common;
using Tesmora::AgentLib::DEFAULT_SERVER_DOMAIN;
using Tesmora::AgentLib::SERVER_HOST_TABLES;
using Tesmora::AgentLib::ServerHostEntry;
using Tesmora::AgentLib::ServerHostTable;

namespace {

using Entry = ServerHostTable::value_type;

// The first entry of the three tables that `wanted` accepts.
const Entry& findEntry(const std::function<bool(const Entry&)>& wanted)
{
    // Walks production, then test, then staging, and returns a reference into the first table
    // whose entry passes `wanted`. The same predicate therefore lands on the same entry on every
    // call while the tables stay unchanged.
    for (const ServerHostTable* table : {&SERVER_HOST_TABLES.production, &SERVER_HOST_TABLES.test,
                                         &SERVER_HOST_TABLES.staging}) {
        for (const Entry& entry : *table) {
            if (wanted(entry))
                return entry;
        }
    }
    // Throwing instead of returning some default entry makes a test fail outright when the
    // deployment's tables hold no entry of the wanted kind, rather than checking nothing.
    throw std::runtime_error("the server host tables have no such entry");
}

bool isSuffix(const ServerHostEntry& entry)
{
    // A domain that starts with a dot is glued straight onto a label, while any other domain is
    // joined with an added dot. The expected values below are built both ways.
    return !entry.domain.empty() && entry.domain.front() == '.';
}

TEST(ResolveServerHost, LabelsAreCompletedWithTheirDomain)
{
    const Entry& suffixed = findEntry([](const Entry& e) { return isSuffix(e.second) && !e.second.prefixMatch; });
    // The uppercased label must still resolve, and the result is compared with the table's own
    // spelling, so the lookup ignores case.
    EXPECT_EQ(ResolveServerHost(boost::to_upper_copy(suffixed.first)), suffixed.first + suffixed.second.domain);

    const Entry& tail = findEntry([](const Entry& e) { return !isSuffix(e.second); });
    EXPECT_EQ(ResolveServerHost(tail.first), tail.first + "." + tail.second.domain);

    // A prefix-match entry also claims names that only start with its label, so the label plus
    // "-eu2" still gets that entry's domain.
    const Entry& prefix = findEntry([](const Entry& e) { return e.second.prefixMatch; });
    const std::string longer = prefix.first + "-eu2";
    EXPECT_EQ(ResolveServerHost(longer), longer + prefix.second.domain);
}

TEST(ResolveServerHost, NamesWithinAKnownDomainStayAsTheyAre)
{
    const Entry& suffixed = findEntry([](const Entry& e) { return isSuffix(e.second); });
    // "node-7" is not a label, so a name inside a suffix domain must come back unchanged apart
    // from case.
    const std::string host = "node-7" + suffixed.second.domain;
    EXPECT_EQ(ResolveServerHost(boost::to_upper_copy(host)), host);
    // Cutting everything up to and including the first dot leaves the domain alone, as
    // "node-7.x.y" gives "x.y". A bare known domain also stays as it is.
    EXPECT_EQ(ResolveServerHost(host.substr(1 + host.find('.'))), host.substr(1 + host.find('.'))) << "the bare domain";

    const Entry& tail = findEntry([](const Entry& e) { return !isSuffix(e.second); });
    // For a dotless domain, a name ending in a dot followed by that domain already lies within it.
    EXPECT_EQ(ResolveServerHost("a." + tail.second.domain), "a." + tail.second.domain);
}

TEST(ResolveServerHost, OtherNamesGetTheDefaultDomain)
{
    // Unknown names come back lowercased with DEFAULT_SERVER_DOMAIN appended as is. A dotted name
    // outside the known domains is treated the same way.
    EXPECT_EQ(ResolveServerHost("Unknown-Server"), "unknown-server" + DEFAULT_SERVER_DOMAIN);
    EXPECT_EQ(ResolveServerHost("host.corp.invalid"), "host.corp.invalid" + DEFAULT_SERVER_DOMAIN);

    // A known domain inside a foreign host name does not make it one of ours.
    const Entry& suffixed = findEntry([](const Entry& e) { return isSuffix(e.second); });
    // The three shapes put the known domain before further labels, bury it without its dot inside
    // a label, and glue it without its dot onto a longer word. Each one falls through to the
    // default domain, so a known domain counts only at the end of the name and on a label
    // boundary.
    for (const std::string& foreign : {"x" + suffixed.second.domain + ".attacker.invalid",
                                      "x" + suffixed.second.domain.substr(1) + ".invalid",
                                      "evil" + suffixed.second.domain.substr(1)})
        EXPECT_EQ(ResolveServerHost(foreign), foreign + DEFAULT_SERVER_DOMAIN) << foreign;
}

// ----- Trailing dots and ports ---------------------------------------------------

struct HostFormCase
{
    std::string name;
    // Full text handed to ResolveServerHost, which may carry a trailing dot, a port or other
    // characters around the host.
    std::string serverName;
    std::string expected;
};

// Failure messages show the server name instead of the struct's raw bytes.
void PrintTo(const HostFormCase& c, std::ostream* os)
{
    *os << c.serverName;
}

class HostForms : public ::testing::TestWithParam<HostFormCase> {};

TEST_P(HostForms, OnlyTheHostPartIsResolved)
{
    EXPECT_EQ(ResolveServerHost(GetParam().serverName), GetParam().expected);
}

// The cases are built when the suite is instantiated, so findEntry throws at that point if a table
// lacks a needed kind of entry. The cases show that a trailing dot or a ":port" is taken off, the
// host is resolved as in the tests above, and the removed part is put back after the result.
std::vector<HostFormCase> HostFormCases()
{
    const Entry& suffixed = findEntry([](const Entry& e) { return isSuffix(e.second) && !e.second.prefixMatch; });
    const Entry& tail = findEntry([](const Entry& e) { return !isSuffix(e.second); });
    const Entry& prefix = findEntry([](const Entry& e) { return e.second.prefixMatch; });
    const std::string known = "node" + suffixed.second.domain;
    const std::string knownTail = "a." + tail.second.domain;
    const std::string label = suffixed.first + suffixed.second.domain;
    const std::string longer = prefix.first + "-eu2" + prefix.second.domain;
    const std::string foreign = "x" + suffixed.second.domain + ".attacker.invalid";
    const std::string& fallback = DEFAULT_SERVER_DOMAIN;
    // In the last two cases, an '@' after the port or a colon before the known name keeps the text
    // from splitting into host and port. The whole text is resolved as one unknown host, and the
    // default domain lands at its very end.
    return {
        {"knownWithDot", known + ".", known + "."},
        {"knownWithPort", known + ":443", known + ":443"},
        {"knownWithDotAndPort", known + ".:8443", known + ".:8443"},
        {"upperCaseKnownWithPort", boost::to_upper_copy(known) + ":443", known + ":443"},
        {"knownTailWithDot", knownTail + ".", knownTail + "."},
        {"bareDomainWithDot", suffixed.second.domain.substr(1) + ".", suffixed.second.domain.substr(1) + "."},
        {"labelWithPort", suffixed.first + ":443", label + ":443"},
        {"labelWithDot", suffixed.first + ".", label + "."},
        {"tailLabelWithPort", tail.first + ":443", tail.first + "." + tail.second.domain + ":443"},
        {"prefixLabelWithPort", prefix.first + "-eu2:443", longer + ":443"},
        {"foreignWithDot", foreign + ".", foreign + fallback + "."},
        {"foreignWithPort", foreign + ":443", foreign + fallback + ":443"},
        {"knownBeforeAUserPart", known + ":443@attacker.invalid", known + ":443@attacker.invalid" + fallback},
        {"knownAfterAColon", "attacker.invalid:" + known + ":443", "attacker.invalid:" + known + ":443" + fallback},
    };
}

// Each case's name becomes the test name suffix, so names must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Names, HostForms, ::testing::ValuesIn(HostFormCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
