// Prints "<uptime seconds> <1 when recently booted, else 0> <uptime seconds>" for the uptime
// tests, which run it in a time namespace with a chosen boot time. The uptime is read on
// both sides of the verdict: a run that a busy machine held across a second shows it.
#include "support/commonutils.h"

#include <cstdio>

int main()
{
    const long before = Tesmora::Common::GetUptimeSeconds();
    const bool recent = Tesmora::Common::IsRecentlyBooted();
    const long after = Tesmora::Common::GetUptimeSeconds();
    std::printf("%ld %d %ld\n", before, recent ? 1 : 0, after);
    return 0;
}
