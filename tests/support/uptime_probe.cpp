// Prints "<uptime seconds> <1 when recently booted, else 0>" for the uptime tests, which
// run it in a time namespace with a chosen boot time.
#include "support/commonutils.h"

#include <cstdio>

int main()
{
    const long uptime = Tesmora::Common::GetUptimeSeconds();
    const bool recent = Tesmora::Common::IsRecentlyBooted();
    std::printf("%ld %d\n", uptime, recent ? 1 : 0);
    return 0;
}
