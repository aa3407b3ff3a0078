#pragma once

// Helpers shared by the fuzz targets.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz_support {

// Starts the logger with every record filtered out, so that code which logs neither
// floods standard error (where the logger goes before it is started) nor the disk.
void SilenceLogging();

// Stops the run as a crash, with a message, when a property does not hold.
inline void Require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "property violated: %s\n", what);
        std::abort();
    }
}

// Splits an input at a position chosen by its first byte.
inline void SplitInput(const std::uint8_t* data, std::size_t size, std::string& first, std::string& second)
{
    if (size == 0) {
        first.clear();
        second.clear();
        return;
    }
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t cut = rest.empty() ? 0 : data[0] % (rest.size() + 1);
    first = rest.substr(0, cut);
    second = rest.substr(cut);
}

}  // namespace fuzz_support
