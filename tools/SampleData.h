// A stand-in for the vendor's program folder: Data, Data/arm and Data/mips holding every file that
// any selection the catalogue offers can copy, with placeholder contents. The real vendor files
// replace these in a shipped installation.
#pragma once

#include <filesystem>
#include <string>

namespace norvel {

enum class SampleSize {
    kRealistic,  // trip players of a few MB, libraries of hundreds of KB
    kSmall,      // a few KB each, for tests that install many selections
};

// Writes the sample program folder into `appFolder` (its Data sub-folder). Returns false and a
// message on the first file that cannot be written.
bool WriteSampleAppFolder(const std::filesystem::path& appFolder, SampleSize size, std::string& error);

// The Trip.ini template text for a vehicle profile, in code page 949.
std::string SampleTripIniTemplate(const std::string& profileName);

}  // namespace norvel
