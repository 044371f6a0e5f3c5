# cmake -DBINARY=<executable> -DNM=<nm> -P check_stdio_streams.cmake
#
# Fails when the executable holds one of the standard stream objects: with the
# ios_base::Init wrap of stdio_streams.cc they are never constructed, so any use
# of them would crash. Write through platform/io (Stdout(), Stderr()) instead.
execute_process(COMMAND ${NM} --defined-only ${BINARY} OUTPUT_VARIABLE symbols
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${BINARY}")
endif()
string(REGEX MATCHALL "[ \t](_ZSt4cout|_ZSt4cerr|_ZSt4clog|_ZSt3cin|_ZSt5wcout|_ZSt5wcerr|_ZSt5wclog|_ZSt4wcin)\n"
       found "${symbols}")
if(found)
  string(REGEX REPLACE "[ \t\n]" "" found "${found}")
  list(JOIN found ", " found)
  message(FATAL_ERROR "${BINARY} uses the standard streams (${found}), which this program never "
                      "initialises (see src/platform/startup/stdio_streams.cc); write through "
                      "platform/io instead")
endif()
