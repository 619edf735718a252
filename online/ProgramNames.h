// The file names of our programs in the program folder and on the vendor's server, and of the
// files the online steps fetch.
#pragma once

namespace norvel {

inline constexpr char kSetupProgramName[] = "norvel-setup";
inline constexpr char kCliProgramName[] = "norvel-cli";
inline constexpr char kUpdaterName[] = "norvel-update";
inline constexpr char kInstallerName[] = "norvel-install";
inline constexpr char kUpdateInfoName[] = "UpdateInfo.cfg";
inline constexpr char kNoticeInfoName[] = "NoticeInfo.cfg";

}  // namespace norvel
