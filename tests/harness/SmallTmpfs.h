#pragma once

// A tmpfs of a few pages mounted over a folder while it lives, to run out of room or to
// refuse every write. Mounting needs the private mount namespace of
// run-test.sh --agent-sandbox.

#include <cstdint>
#include <filesystem>
#include <string>

namespace testing_support {

class SmallTmpfs
{
public:
    enum Access { Writable, ReadOnly };

    // Throws std::system_error when the mount fails.
    SmallTmpfs(const std::filesystem::path& where, std::uintmax_t size, Access access = Writable);
    ~SmallTmpfs();
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    std::uintmax_t freeBytes() const;
    // Writes the new file `name` so that exactly `room` bytes stay free; false when that
    // does not come out.
    bool fillLeaving(std::uintmax_t room, const std::string& name) const;

private:
    std::filesystem::path where;
};

}  // namespace testing_support
