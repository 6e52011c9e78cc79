# Run by the layering test (cmake -P): builds every probe that
# tests/layering_test.cmake declares and checks that those a part may use
# build and the others fail for want of the header.
#   BUILD_DIR  the build folder
#   CASES      probe=allowed|refused=header, separated by commas
string(REPLACE "," ";" cases "${CASES}")
set(failures "")
foreach(entry ${cases})
  string(REPLACE "=" ";" entry ${entry})
  list(GET entry 0 probe)
  list(GET entry 1 expect)
  list(GET entry 2 header)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target ${probe}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(expect STREQUAL "allowed" AND NOT rc EQUAL 0)
    string(APPEND failures "${probe}: ${header} should build:\n${out}\n")
  elseif(expect STREQUAL "refused" AND rc EQUAL 0)
    string(APPEND failures "${probe}: ${header} builds, but the part may not use it\n")
  elseif(expect STREQUAL "refused" AND NOT out MATCHES "No such file")
    string(APPEND failures "${probe}: failed for another reason than the missing header:\n${out}\n")
  else()
    message(STATUS "${probe}: ${expect}")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
