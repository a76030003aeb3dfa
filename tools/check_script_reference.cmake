# Writes the script reference into FILE with WRITER and compares it with
# EXPECTED (docs/reference.md).
execute_process(COMMAND ${WRITER} ${FILE} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "script_reference failed (${result}): see its messages above; every member needs a "
                      "meaning where its class adds it to its member table (script/member_set.h)")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${FILE} ${EXPECTED} RESULT_VARIABLE differ)
if(differ)
  message(FATAL_ERROR "${EXPECTED} is not what the engine's member tables say today; write it again with\n"
                      "  build/<dir>/tools/script_reference docs/reference.md")
endif()
