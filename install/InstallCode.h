// The installation's result codes: the code of the step that failed is what the result message, the
// output of norvel-cli and the support log show, so every value here is fixed.
#pragma once

namespace norvel {

enum InstallCode : int {
    kNoInstallCode = -1,  // before the first failure, and for the failures that set no code
    // Launchers.
    kHostFolderMissing = 1,
    kHostProgramMissing = 2,
    kUnclassifiedWithoutSaved = 3,
    kUnclassifiedCopy = 4,
    kHostMove = 5,
    kLauncherCopyAfterMove = 6,
    kLauncherWithoutSaved = 7,
    kLauncherCopy = 8,
    // Deployment of the trip files.
    kTripPlayerCopy = 9,
    kExcLauncherCnsCopy = 10,  // an ExcLauncher of the CNS family
    kExcLauncherCopy = 11,     // any other ExcLauncher
    kCp210xMoveAside = 12,
    kCp210xCopy = 13,
    kFtdiMoveAside = 14,
    kFtdiCopy = 15,
    kThemeCopy = 16,
    kVehicleDataCopy = 18,
    kTouchWavCopy = 19,
    kTripIniCopy = 20,
    // Set when everything was written but flushing it to the card failed, so the user must not pull
    // the card believing the installation is on it.
    kFlushFailedCode = 21,
    // Set before anything is written when the card has too little free space for the selection (the
    // bytes it copies less those of the files it replaces), so a full card never ends up with half a
    // new installation beside half the old one.
    kCardFullCode = 22,
    // Set when a file read back from the card after the flush differs from what was written: a worn
    // or counterfeit card that silently stores something else.
    kVerifyFailedCode = 23,
    // Card preparation.
    kTargetFolder = 24,
    kParentFolder = 25,  // also the folders apps and apps/extra of the deployment
    // Launchers.
    kSavedDelete = 26,
    kSecondMove = 27,
    // Deployment of the trip files.
    kRecoveryCopy = 28,
    kAutoLauncherCopy = 29,
    kLauncherMissing = 30,  // launchers: the launcher is not in Data
    kThemeDatCopy = 31,
    kTripCerCopy = 32,
    kVersionDatOrSelectorCfg = 33,
    kRuxVmeCopy = 34,
    kTripSelectorCopy = 35,
    // Set before anything is read or written when another installation (a second window,
    // norvel-cli) is working on the same card: two of them would remove each other's copies.
    kCardInUseCode = 36,
    // Set before anything is written when the check of the card's filesystem found problems that
    // were not repaired (the user said no, or the repair left some), or the card was in use and
    // could not be checked: installing onto a damaged filesystem can fail half-way or damage what is
    // already on the card.
    kCardCheckCode = 37,
};

}  // namespace norvel
