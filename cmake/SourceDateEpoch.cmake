# The time that stands for "now" in what the build writes down (resource time stamps, the times in the
# package), so that two builds of one commit give the same bytes: SOURCE_DATE_EPOCH when the builder
# gives one, as Debian's tools do, else the time of the source tree's last commit. Read at configure
# time and again by CPack, so that the package's times follow the commit being packaged.
#   norvel_source_date_epoch(<variable> <source folder>)
# leaves <variable> empty when there is neither.
function(norvel_source_date_epoch variable source)
    set(epoch "")
    if(DEFINED ENV{SOURCE_DATE_EPOCH})
        set(epoch "$ENV{SOURCE_DATE_EPOCH}")
    else()
        find_program(NORVEL_GIT git)
        if(NORVEL_GIT)
            execute_process(COMMAND ${NORVEL_GIT} -C ${source} log -1 --format=%ct
                            OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                            RESULT_VARIABLE status)
            if(NOT status EQUAL 0 OR NOT epoch MATCHES "^[0-9]+$")
                set(epoch "")
            endif()
        endif()
    endif()
    set(${variable} "${epoch}" PARENT_SCOPE)
endfunction()
