# Keeps the layers: a library's sources include headers of their own layer and of the layers its
# target links (directly or through those), and a layer links only layers below it.
#
#   cmake -DSOURCE_DIR=<source root> -DLINKS_FILE=<file setting LINKS_<target>> -P LayerIncludes.cmake
#
# LINKS_FILE holds the norvel_* libraries each target links, as CMake knows them; the table below
# must agree with it, so a new link and a new include are checked against the same order.
cmake_minimum_required(VERSION 3.25)

# Lowest first. Name, target, the layers it links (-: none). A layer's sources are its folder's
# C and C++ files, except that app/qt/ is its own layer and manual/ManualRules.* are manual_rules.
set(layers
    "platform      norvel_platform      -"
    "catalogue     norvel_catalogue     -"
    "formats       norvel_formats       platform"
    "online        norvel_online        formats platform"
    "install       norvel_install       catalogue formats platform"
    "app           norvel_app_core      catalogue install platform"
    "manual_rules  norvel_manual_rules  catalogue"
    "ui            norvel_ui            formats"
    "manual        norvel_manual        manual_rules ui platform"
    "app_qt        norvel_app_qt        app install manual online platform ui"
)
# Beside the layers: they may include anything, and no layer includes them.
set(free_folders bench cli cmake fuzz tests tools)

include("${LINKS_FILE}")

set(order "")
set(failures "")
foreach(row IN LISTS layers)
    string(REGEX MATCHALL "[^ ]+" cells "${row}")
    list(POP_FRONT cells layer target)
    list(REMOVE_ITEM cells "-")
    set(target_${layer} ${target})
    set(links_${layer} ${cells})
    # Only layers already named (below this one) may be linked.
    foreach(lower IN LISTS cells)
        if(NOT lower IN_LIST order)
            string(APPEND failures "table: ${layer} links ${lower}, which is not below it\n")
        endif()
    endforeach()
    list(APPEND order ${layer})
endforeach()

# The table against the link lines of the build.
foreach(layer IN LISTS order)
    set(expected "")
    foreach(lower IN LISTS links_${layer})
        list(APPEND expected ${target_${lower}})
    endforeach()
    set(actual "")
    foreach(library IN LISTS LINKS_${target_${layer}})
        if(library MATCHES "^norvel_")
            list(APPEND actual ${library})
        endif()
    endforeach()
    list(SORT expected)
    list(SORT actual)
    if(NOT expected STREQUAL actual)
        string(APPEND failures
               "${target_${layer}} links \"${actual}\", the table says \"${expected}\": change the one that is wrong\n")
    endif()
endforeach()

# What each layer reaches: itself and, through its links, everything below them.
foreach(layer IN LISTS order)
    set(reach_${layer} ${layer})
    foreach(lower IN LISTS links_${layer})
        list(APPEND reach_${layer} ${reach_${lower}})
    endforeach()
    list(REMOVE_DUPLICATES reach_${layer})
endforeach()

# The layer a path relative to the source root ("install/InstallEngine.h") belongs to; empty when none.
function(layer_of path out)
    set(layer "")
    if(path MATCHES "^app/qt/")
        set(layer app_qt)
    elseif(path MATCHES "^manual/ManualRules\\.")
        set(layer manual_rules)
    elseif(path MATCHES "^([a-z_]+)/")
        if(CMAKE_MATCH_1 IN_LIST order)
            set(layer ${CMAKE_MATCH_1})
        endif()
    endif()
    set(${out} ${layer} PARENT_SCOPE)
endfunction()

# Every folder with sources is a layer or beside them.
file(GLOB top RELATIVE "${SOURCE_DIR}" LIST_DIRECTORIES true "${SOURCE_DIR}/*")
foreach(folder IN LISTS top)
    if(NOT IS_DIRECTORY "${SOURCE_DIR}/${folder}" OR folder MATCHES "^(\\.|build$)" OR folder IN_LIST order
       OR folder IN_LIST free_folders)
        continue()
    endif()
    file(GLOB_RECURSE stray RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${folder}/*.c" "${SOURCE_DIR}/${folder}/*.cpp"
         "${SOURCE_DIR}/${folder}/*.h")
    if(stray)
        string(APPEND failures "${folder}/ holds sources but is in no layer and not beside them\n")
    endif()
endforeach()

set(checked 0)
foreach(layer IN LISTS order)
    string(REPLACE "_" "/" folder ${layer})
    if(layer STREQUAL "manual_rules")
        set(folder manual)
    endif()
    file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${folder}/*.c" "${SOURCE_DIR}/${folder}/*.cpp"
         "${SOURCE_DIR}/${folder}/*.h")
    foreach(source IN LISTS sources)
        layer_of("${source}" own)
        if(NOT own STREQUAL layer)
            continue()
        endif()
        math(EXPR checked "${checked} + 1")
        file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][a-z_]+/")
        foreach(line IN LISTS includes)
            string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]+)[\">].*" "\\1" header "${line}")
            string(REGEX MATCH "^[a-z_]+" first "${header}")
            if(first IN_LIST free_folders)
                string(APPEND failures "${source}: includes ${header}, which lies beside the layers\n")
                continue()
            endif()
            layer_of("${header}" theirs)
            if(theirs AND NOT theirs IN_LIST reach_${layer})
                string(APPEND failures "${source}: includes ${header}, but ${layer} does not reach ${theirs}\n")
            endif()
        endforeach()
    endforeach()
endforeach()

if(failures)
    message(FATAL_ERROR "The layers are not kept:\n${failures}")
endif()
message(STATUS "Layers kept: ${checked} sources include only what their layer links")
