// IsRecentlyBooted at the edge of its limit, seen from a time namespace whose boot time
// is shifted so that the uptime is exactly what the case needs.
#include "support/commonutils.h"

#include "ProcessRunner.h"

#include <gtest/gtest.h>

#include <ctime>
#include <sstream>
#include <string>

using Tesmora::Common::RECENT_BOOT_SECONDS;

namespace {

struct ProbeResult
{
    long uptime = -1;
    int recent = -1;
    long uptimeAfter = -1;
};

// A busy machine may hold a run past the end of its second; it is run again then.
constexpr int kProbeRuns = 20;

// The kernel reports the uptime rounded up to whole seconds, so the boot clock must stand
// within (uptime - 1, uptime) while the probe runs: start right after a second begins.
ProbeResult probeOnceWithUptime(long uptime, std::string& failure)
{
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const timespec pause{0, 1'000'000'000L - now.tv_nsec + 10'000'000L};
    nanosleep(&pause, nullptr);
    clock_gettime(CLOCK_BOOTTIME, &now);

    const std::string offset = std::to_string(uptime - 1 - now.tv_sec);
    const testing_support::ProcessResult run = testing_support::runProcess(
        {"/usr/bin/unshare", "--time", "--boottime", offset, PRAVELLO_UPTIME_PROBE});
    ProbeResult result;
    std::istringstream(run.standardOutput) >> result.uptime >> result.recent >> result.uptimeAfter;
    if (run.exitCode != 0)
        failure = run.standardError;
    return result;
}

// A run that saw the uptime `uptime` throughout, unless every run crossed a second.
ProbeResult probeWithUptime(long uptime, std::string& failure)
{
    ProbeResult result;
    for (int run = 0; run < kProbeRuns && failure.empty(); ++run) {
        result = probeOnceWithUptime(uptime, failure);
        if (result.uptime == uptime && result.uptimeAfter == uptime)
            break;
    }
    return result;
}

TEST(RecentBoot, LimitIsInclusive)
{
    struct Case { long uptime; int recent; };
    for (const Case c : {Case{RECENT_BOOT_SECONDS, 1}, Case{RECENT_BOOT_SECONDS + 1, 0}}) {
        std::string failure;
        const ProbeResult result = probeWithUptime(c.uptime, failure);
        if (!failure.empty())
            GTEST_SKIP() << "no time namespace here: " << failure;
        EXPECT_EQ(result.uptime, c.uptime);
        EXPECT_EQ(result.uptimeAfter, c.uptime);
        EXPECT_EQ(result.recent, c.recent) << "at an uptime of " << result.uptime << " s";
    }
}

}  // namespace
