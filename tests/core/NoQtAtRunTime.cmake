# Fails when one of PROGRAMS (a ;-list) needs a Qt library at run time, itself or through another
# library.
set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM "linux+elf")
foreach(program IN LISTS PROGRAMS)
    file(GET_RUNTIME_DEPENDENCIES
         EXECUTABLES "${program}"
         RESOLVED_DEPENDENCIES_VAR resolved
         UNRESOLVED_DEPENDENCIES_VAR unresolved)
    set(qt "")
    foreach(library IN LISTS resolved unresolved)
        get_filename_component(name "${library}" NAME)
        if(name MATCHES "^libQt")
            list(APPEND qt "${name}")
        endif()
    endforeach()
    if(qt)
        message(SEND_ERROR "${program} needs ${qt}: a core library links Qt")
    else()
        list(LENGTH resolved count)
        message(STATUS "${program}: no Qt among its ${count} libraries")
    endif()
endforeach()
