# Two builds of one commit in two folders give the same package.
#
# The folders' paths are mapped to fixed names wherever the compiler writes them down (debug
# information, __FILE__), so that the programs, and the build ids the linker computes over them, do
# not depend on where the tree lies. A debugger finds the sources when started from the tree's root.
# The sanitizer builds keep the full paths in their reports.
#
# rcc records each resource file's modification time, which in a fresh checkout is the moment of the
# checkout: norvel_add_resources() runs it with SOURCE_DATE_EPOCH (see SourceDateEpoch.cmake) instead.
include(${CMAKE_CURRENT_LIST_DIR}/SourceDateEpoch.cmake)

if(NOT NORVEL_SANITIZE AND NOT NORVEL_FUZZ)
    add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.)
    string(FIND "${CMAKE_BINARY_DIR}/" "${CMAKE_SOURCE_DIR}/" inside)
    if(NOT inside EQUAL 0)
        add_compile_options(-ffile-prefix-map=${CMAKE_BINARY_DIR}=./build)
    endif()
endif()

norvel_source_date_epoch(NORVEL_SOURCE_DATE_EPOCH ${CMAKE_SOURCE_DIR})
if(NORVEL_SOURCE_DATE_EPOCH STREQUAL "")
    message(STATUS "No SOURCE_DATE_EPOCH and no git commit: resources keep their files' times")
endif()

# Compiles the Qt resource file <qrc> into <target> under the resource name <name> (the name
# Q_INIT_RESOURCE takes). The files it lists are the command's dependencies.
#   norvel_add_resources(<target> <name> <qrc>)
function(norvel_add_resources target name qrc)
    get_filename_component(qrc ${qrc} ABSOLUTE)
    get_filename_component(folder ${qrc} DIRECTORY)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${qrc})
    file(STRINGS ${qrc} lines REGEX "<file[ >]")
    set(files)
    foreach(line IN LISTS lines)
        if(line MATCHES "<file[^>]*>([^<]+)</file>")
            list(APPEND files ${folder}/${CMAKE_MATCH_1})
        endif()
    endforeach()
    set(output ${CMAKE_CURRENT_BINARY_DIR}/qrc_${name}.cpp)
    set(environment)
    if(NOT NORVEL_SOURCE_DATE_EPOCH STREQUAL "")
        set(environment SOURCE_DATE_EPOCH=${NORVEL_SOURCE_DATE_EPOCH})
    endif()
    add_custom_command(
        OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -E env ${environment} $<TARGET_FILE:Qt6::rcc> --name ${name} --output ${output}
                ${qrc}
        DEPENDS ${qrc} ${files} Qt6::rcc
        COMMENT "Compiling the resources ${name}"
        VERBATIM)
    target_sources(${target} PRIVATE ${output})
endfunction()
