# Writes the delivered database unless the program folder already has one.
if(EXISTS "${OUT}")
  return()
endif()
execute_process(COMMAND "${NOX}" --create-database "${OUT}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "could not create ${OUT}")
endif()
