#pragma once

// Facts of the build that produced this executable, filled in by the build system.
// Constructed during static initialisation: code that itself runs during static
// initialisation of another unit must not read them.

#include <string>

extern const std::string BUILD_NUMBER;          // "6844"
extern const std::string AGENT_VERSION_STRING;  // "12.0.6844": release line, then BUILD_NUMBER
extern const std::string GIT_DESCRIBE;          // "v12.0.30-4-gb00bd1e96"
extern const std::string GIT_COMMIT;            // "b00bd1e96"
extern const std::string GIT_BRANCH;            // "release/12.0"
extern const std::string BUILD_TIME;            // "2026-03-06T16:05:17Z": UTC, when the build wrote it (or SOURCE_DATE_EPOCH)
