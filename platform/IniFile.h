// Private-profile (INI) files with the rules of the Windows profile functions the original installer
// used: the card's Trip.ini and the vehicle templates copied over it. The templates come from the head
// unit's vendor, in code page 949 or in UTF-16 with a byte order mark, with comments and either line
// end, so an edit changes only the lines it must and keeps every other byte of the file.
//
// File rules:
//  - A file starting with FF FE (FE FF) is UTF-16LE (UTF-16BE) and stays so; names and values passed
//    in are UTF-8 and values read from it come back as UTF-8. Any other file is bytes: code page 949
//    unless it starts with a UTF-8 byte order mark. Names and values are stored and returned as the
//    bytes given; converting code pages is the caller's business.
//  - Lines end at LF; one CR before it is not part of the line. A line whose first non-blank
//    character is '[' starts a section named by the text up to the next ']'. Inside a section,
//    `name = value` is a key (split at the first '='), unless the line starts with ';'. Lines before
//    the first section belong to none. Names are compared trimmed of blanks (space, tab), ignoring
//    ASCII case. Only the first section with a name counts, and in it only the first key.
//  - A value reads trimmed of blanks, without one pair of enclosing quotes (' or "), and cut to 127
//    characters (UTF-16 code units, or bytes without splitting a two-byte character).
//  - Writing an existing key replaces its value in place. A missing key goes after the last key of
//    its section; a missing section goes at the end of the file. New lines end with CRLF unless the
//    file has LF line ends and no CRLF.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvel {

struct IniWrite {
    std::string section;
    std::string key;
    std::string value;
};

// The value of `key` in `section` of `file`, or `def` when the file cannot be read or has no such
// key.
std::string GetPrivateProfileString(std::string_view section, std::string_view key, std::string_view def,
                                    const std::filesystem::path& file);

// The value read as a decimal integer (optional sign, then digits; anything after them is ignored,
// too large a number saturates), or `def` when it is missing or does not start with a number.
int GetPrivateProfileInt(std::string_view section, std::string_view key, int def,
                         const std::filesystem::path& file);

// The content of a file with content `fileBytes` (empty for a missing file) after the writes, applied
// in order; storing it is the caller's business (the card's Trip.ini goes through the card's file
// primitives). `allApplied` is false when a write could not be stored and was skipped (a key that is
// empty or holds '=', starts with ';' or '['; a section holding ']'; a line break anywhere; invalid
// UTF-8 for a UTF-16 file); the others are still applied. This and FindIniValue take any bytes
// without failing; running out of memory ends the program.
struct IniEditResult {
    std::string bytes;
    bool allApplied = true;
};
IniEditResult ApplyIniWrites(std::string_view fileBytes, const std::vector<IniWrite>& writes) noexcept;

// The value as GetPrivateProfileString reads it from a file with content `fileBytes`, or nothing when
// the section or key is missing.
std::optional<std::string> FindIniValue(std::string_view fileBytes, std::string_view section,
                                        std::string_view key) noexcept;

}  // namespace norvel
