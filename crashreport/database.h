#pragma once

// The database folder: one envelope file per event not yet accepted by the service.

#include <filesystem>
#include <string>
#include <vector>

namespace crashreport {

// Creates the folder when missing; false when it is not a directory afterwards.
bool CreateDatabase(const std::filesystem::path& folder);

// Writes the envelope as <event id>.envelope, complete or not at all; the file's path, or an
// empty path when it could not be written.
std::filesystem::path StoreEnvelope(const std::filesystem::path& folder, const std::string& eventId,
                                    const std::string& envelope);

// The envelope files of the folder, oldest first.
std::vector<std::filesystem::path> PendingEnvelopes(const std::filesystem::path& folder);

// Removes the oldest envelope files beyond the newest `keep`.
void PruneEnvelopes(const std::filesystem::path& folder, std::size_t keep);

// The whole file; empty when it cannot be read.
std::string ReadEnvelope(const std::filesystem::path& file);

}  // namespace crashreport
