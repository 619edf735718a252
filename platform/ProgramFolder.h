// The program folder (AppFolder): its Data sub-folder holds what is installed and the notice pictures;
// the fetched updater, the marker of an installed copy (nsetup.ins) and the settings file lie in it.
//
// A copy that runs from a folder its user may write to (a build tree, a copy unpacked into the home
// folder) uses the folder of its executable, as the original program did. A package installs the
// programs into a folder that belongs to root (/usr/lib/norvel-setup), shared by every user and
// written only by the package manager; there each user gets a program folder of their own,
// $XDG_DATA_HOME/norvel-setup (~/.local/share/norvel-setup), where they put the vendor's Data folder
// and where the notice pictures and the updater are written without root.
#pragma once

#include <filesystem>

namespace norvel {

// Present in the folder of an installed copy (and of a build): no first-run bootstrap there.
inline constexpr char kInstalledMarkerName[] = "nsetup.ins";
inline constexpr char kUserProgramFolderName[] = "norvel-setup";

// The folder that holds the running executable, without a trailing separator; empty when the
// system does not tell.
std::filesystem::path ExecutableFolder();

// $XDG_DATA_HOME/norvel-setup, or ~/.local/share/norvel-setup when the variable is unset, not
// absolute or names a package's place (under /usr, or a lib/norvel-setup); empty when neither the
// variable nor HOME is usable.
std::filesystem::path UserProgramFolder();

// Creates the user's program folder (and its parents) when missing and, when the shared folder of an
// installed package carries the marker of an installed copy, gives the user's folder the marker too:
// it is the same installed copy, so the first-run bootstrap must not offer to install it again. False
// when the folder cannot be made or is not a folder.
bool PrepareUserProgramFolder(const std::filesystem::path& executableFolder,
                              const std::filesystem::path& userFolder);

// The decision above, for a given executable folder: that folder when this process may write to it
// and it is no package's (under /usr, or a lib/norvel-setup at any prefix), otherwise the prepared
// user folder; when no user folder can be made, the executable folder if it is no package's, else
// nothing: a package's folder is never the program folder, whoever runs it.
std::filesystem::path ResolveProgramFolder(const std::filesystem::path& executableFolder,
                                           const std::filesystem::path& userFolder);

// ResolveProgramFolder for the running program and this user; empty when there is no program folder
// (an installed package run without HOME or XDG_DATA_HOME). Then nothing is installed from or
// written to any program folder.
std::filesystem::path ProgramFolder();

// The line that tells why there is no program folder, for the standard error stream.
inline constexpr char kNoProgramFolderText[] =
    "no folder for the program's data: neither XDG_DATA_HOME nor HOME names a usable folder, and the "
    "package's own folder is never written; use --app-folder DIR";

}  // namespace norvel
