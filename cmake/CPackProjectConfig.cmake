# Read by CPack before it writes the package: sets SOURCE_DATE_EPOCH for it, unless the builder has.
include(${CPACK_NORVEL_SOURCE_DIR}/cmake/SourceDateEpoch.cmake)
norvel_source_date_epoch(epoch ${CPACK_NORVEL_SOURCE_DIR})
if(NOT epoch STREQUAL "")
    set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()
