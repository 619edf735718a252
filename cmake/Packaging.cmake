# Install rules and the Debian package (CPack). Included after every subdirectory, so that the
# window's target is packaged whenever it is part of the build.
#
# Layout under the prefix (/usr in the package):
#   lib/norvel-setup/        the programs and the marker of an installed copy; shared by all users and
#                            written only by the package manager
#   bin/                     relative links to the programs, so that /proc/self/exe still names the
#                            program's own folder
#   share/...                desktop entry, metainfo, icons, manual pages, bash completion, copyright
# Each user's program folder (the vendor's Data folder, the notice pictures, a fetched updater) is
# $XDG_DATA_HOME/norvel-setup; see platform/ProgramFolder.h.

set(NORVEL_PROGRAM_DIR lib/norvel-setup)
set(NORVEL_DESKTOP_ID invalid.norvel.NorvelSetup)
set(NORVEL_GENERATED ${CMAKE_BINARY_DIR}/packaging)

set(norvel_programs norvel-cli)
if(TARGET norvel-setup)
    list(APPEND norvel_programs norvel-setup)
endif()
install(TARGETS ${norvel_programs} RUNTIME DESTINATION ${NORVEL_PROGRAM_DIR})
foreach(program IN LISTS norvel_programs)
    file(MAKE_DIRECTORY ${NORVEL_GENERATED}/bin)
    file(CREATE_LINK ../${NORVEL_PROGRAM_DIR}/${program} ${NORVEL_GENERATED}/bin/${program} SYMBOLIC)
    install(FILES ${NORVEL_GENERATED}/bin/${program} DESTINATION bin)
endforeach()

# Only its presence counts: a copy installed from the package needs no first-run installer.
file(WRITE ${NORVEL_GENERATED}/nsetup.ins "")
install(FILES ${NORVEL_GENERATED}/nsetup.ins DESTINATION ${NORVEL_PROGRAM_DIR})

install(FILES ${NORVEL_ROOT}/res/desktop/${NORVEL_DESKTOP_ID}.desktop DESTINATION share/applications)
install(FILES ${CMAKE_BINARY_DIR}/res/${NORVEL_DESKTOP_ID}.metainfo.xml DESTINATION share/metainfo)
install(FILES ${NORVEL_ROOT}/res/icons/norvel-setup.svg DESTINATION share/icons/hicolor/scalable/apps)
install(DIRECTORY ${NORVEL_ICON_DIR}/ DESTINATION share/icons/hicolor)

install(FILES ${CMAKE_BINARY_DIR}/cli/norvel-cli.1.gz ${NORVEL_GENERATED}/norvel-setup.1.gz
        DESTINATION share/man/man1)
install(FILES ${CMAKE_BINARY_DIR}/cli/norvel-cli.bash-completion
        DESTINATION share/bash-completion/completions RENAME norvel-cli)

# The window's manual page is written by hand; it is compressed like the generated one.
add_custom_command(
    OUTPUT ${NORVEL_GENERATED}/norvel-setup.1.gz
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=cat -DARGUMENTS=${NORVEL_ROOT}/res/desktop/norvel-setup.1
            -DOUTPUT=${NORVEL_GENERATED}/norvel-setup.1.gz -DGZIP=ON -P ${NORVEL_ROOT}/cmake/RunToFile.cmake
    DEPENDS ${NORVEL_ROOT}/res/desktop/norvel-setup.1 ${NORVEL_ROOT}/cmake/RunToFile.cmake
    VERBATIM)
configure_file(${NORVEL_ROOT}/cmake/changelog.in ${NORVEL_GENERATED}/changelog @ONLY)
add_custom_command(
    OUTPUT ${NORVEL_GENERATED}/changelog.gz
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=cat -DARGUMENTS=${NORVEL_GENERATED}/changelog
            -DOUTPUT=${NORVEL_GENERATED}/changelog.gz -DGZIP=ON -P ${NORVEL_ROOT}/cmake/RunToFile.cmake
    DEPENDS ${NORVEL_GENERATED}/changelog ${NORVEL_ROOT}/cmake/RunToFile.cmake
    VERBATIM)
add_custom_target(norvel-package-files ALL
    DEPENDS ${NORVEL_GENERATED}/norvel-setup.1.gz ${NORVEL_GENERATED}/changelog.gz)
install(FILES ${NORVEL_ROOT}/res/desktop/copyright ${NORVEL_GENERATED}/changelog.gz
        DESTINATION share/doc/norvel-setup)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME norvel-setup)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR Norvel)
set(CPACK_PACKAGE_CONTACT "Norvel <${NORVEL_MAINTAINER_MAIL}>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "installer of the Norvel trip computer onto memory cards")
# The long description; CPack indents it and turns the empty line into a paragraph break.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Norvel is an after-market trip computer that runs on a car's navigation head
unit. Norvel Setup copies its trip programs, launchers, themes, vehicle data
and drivers onto the head unit's memory card and writes its settings.

The package holds the window norvel-setup and the command-line front end
norvel-cli. The vendor's Data folder with the files to install is not part of
it: each user puts it into ~/.local/share/norvel-setup.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://norvel.invalid/")
# Libraries come from the programs' own links; what is loaded at run time or only drawn with is named.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcurl4 is loaded at run time, so the shared-library scan cannot see it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-nanum, libqt6svg6, qt6-translations-l10n, libcurl4")
# Without the desktop's disk service the drive list is the mount table's and no card is taken out.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "udisks2")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The package's times are those of the commit being packaged (SourceDateEpoch.cmake), read when CPack
# runs; CPack writes every time in the archive from SOURCE_DATE_EPOCH.
set(CPACK_NORVEL_SOURCE_DIR ${NORVEL_ROOT})
set(CPACK_PROJECT_CONFIG_FILE ${NORVEL_ROOT}/cmake/CPackProjectConfig.cmake)
include(CPack)
