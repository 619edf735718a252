# Runs PROGRAM with ARGUMENTS (a ;-list) and writes what it prints to OUTPUT, compressed with gzip
# when GZIP is set. Fails the build when the program fails, so that a broken generator never leaves
# an empty manual page or completion behind.
#   cmake -DPROGRAM=... -DARGUMENTS=... -DOUTPUT=... [-DGZIP=ON] -P RunToFile.cmake
set(plain "${OUTPUT}")
if(GZIP)
    set(plain "${OUTPUT}.tmp")
endif()
execute_process(COMMAND "${PROGRAM}" ${ARGUMENTS} OUTPUT_FILE "${plain}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    file(REMOVE "${plain}")
    message(FATAL_ERROR "${PROGRAM} ${ARGUMENTS} failed: ${status}")
endif()
if(GZIP)
    # -n: no name or time stamp in the archive, so that two builds give the same bytes.
    execute_process(COMMAND gzip -9 -n -c "${plain}" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE status)
    file(REMOVE "${plain}")
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "gzip ${plain} failed: ${status}")
    endif()
endif()
