# Runs PROGRAM with ARGS (blank-separated words) and writes its standard
# output to OUTPUT. Fails, leaving no OUTPUT behind, when the program fails.
#
#   cmake -DPROGRAM=... -DARGS="completion bash" -DOUTPUT=... -P capture.cmake
separate_arguments(args UNIX_COMMAND "${ARGS}")
execute_process(COMMAND "${PROGRAM}" ${args}
                OUTPUT_FILE "${OUTPUT}.tmp"
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE "${OUTPUT}.tmp")
  message(FATAL_ERROR "'${PROGRAM} ${ARGS}' failed: ${result}")
endif()
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
