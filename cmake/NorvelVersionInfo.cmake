# Version information of our own programs: a VS_VERSION_INFO block filled from the project's version,
# placed in the ELF section ".norvel_version" of the program, where the version reader finds it.
#
#   norvel_version_info(<target> DESCRIPTION "<file description>")
#
# Also puts the installed-copy marker "nsetup.ins" beside the built program: a program run from the
# build tree is no first-run copy and must not fetch the installer.
set(NORVEL_VERSION_INFO_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/VersionInfo.cpp.in)

function(norvel_version_info target)
    cmake_parse_arguments(V "" "DESCRIPTION" "" ${ARGN})
    set(NORVEL_VI_PRODUCT "NorvelSetup")
    set(NORVEL_VI_DESCRIPTION "${V_DESCRIPTION}")
    get_target_property(output_name ${target} OUTPUT_NAME)
    if(NOT output_name)
        set(output_name ${target})
    endif()
    set(NORVEL_VI_FILENAME "${output_name}")
    foreach(part MAJOR MINOR PATCH TWEAK)
        set(NORVEL_VI_${part} "${PROJECT_VERSION_${part}}")
        if(NORVEL_VI_${part} STREQUAL "")
            set(NORVEL_VI_${part} 0)
        endif()
    endforeach()
    set(generated ${CMAKE_CURRENT_BINARY_DIR}/${target}_version_info.cpp)
    configure_file(${NORVEL_VERSION_INFO_TEMPLATE} ${generated} @ONLY)
    target_sources(${target} PRIVATE ${generated})
    target_include_directories(${target} PRIVATE ${NORVEL_ROOT})
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -E touch $<TARGET_FILE_DIR:${target}>/nsetup.ins
        VERBATIM)
endfunction()
