# The layering of the core parts, as the build enforces it: for every pair of
# parts, a one-line source in the first part's include path that includes a
# header of the second. It must build when the first part may use the second
# (VOREL_PART_USES_<part>) and must fail, not finding the header, otherwise.
set(layering_headers
  common=common/error.h
  definition=definition/vorel_info.h
  raster=raster/bitmap.h
  decoder=decoder/decoder.h
  encoder=encoder/encode_pictures.h
  commands=commands/verify.h)
set(layering_cases "")
foreach(from ${VOREL_PARTS})
  foreach(entry ${layering_headers})
    string(REPLACE "=" ";" entry ${entry})
    list(GET entry 0 to)
    list(GET entry 1 header)
    if(from STREQUAL to)
      continue()
    endif()
    set(probe layering_probe_${from}_${to})
    set(source ${CMAKE_CURRENT_BINARY_DIR}/layering/${from}_includes_${to}.cpp)
    file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${header}\"\n")
    add_library(${probe} OBJECT EXCLUDE_FROM_ALL ${source})
    vorel_part_include_root(${from} root)
    target_include_directories(${probe} PRIVATE ${root})
    foreach(used ${VOREL_PART_USES_${from}})
      vorel_part_include_root(${used} used_root)
      target_include_directories(${probe} PRIVATE ${used_root})
    endforeach()
    target_link_libraries(${probe} PRIVATE TBB::tbb hwy::hwy)
    if(to IN_LIST VOREL_PART_USES_${from})
      list(APPEND layering_cases "${probe}=allowed=${header}")
    else()
      list(APPEND layering_cases "${probe}=refused=${header}")
    endif()
  endforeach()
endforeach()
# The test oracle of tests/reference/ may use the format's home alone
# (VOREL_FORMAT_PARTS): probes with its include path, and a program that
# links it with vorel_format alone, so that a call into the encoder or the
# decoder fails to link.
foreach(entry ${layering_headers})
  string(REPLACE "=" ";" entry ${entry})
  list(GET entry 0 to)
  list(GET entry 1 header)
  set(probe layering_probe_reference_${to})
  set(source ${CMAKE_CURRENT_BINARY_DIR}/layering/reference_includes_${to}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "#include \"${header}\"\n")
  add_library(${probe} OBJECT EXCLUDE_FROM_ALL ${source})
  target_link_libraries(${probe} PRIVATE vorel_reference)
  if(to IN_LIST VOREL_FORMAT_PARTS)
    list(APPEND layering_cases "${probe}=allowed=${header}")
  else()
    list(APPEND layering_cases "${probe}=refused=${header}")
  endif()
endforeach()
set(source ${CMAKE_CURRENT_BINARY_DIR}/layering/reference_links.cpp)
file(CONFIGURE OUTPUT ${source} CONTENT [[
#include "tests/reference/reference.h"
// Calls both entries, so that every part of the oracle is linked.
int main(int argc, char**) {
  if (argc > 99) {
    vorel::reference::EncodePictures({}, "", {}, 0.0, {});
    vorel::reference::DecodeDefinition({});
  }
  return 0;
}
]])
add_executable(layering_probe_reference_links EXCLUDE_FROM_ALL ${source})
target_link_libraries(layering_probe_reference_links PRIVATE vorel_reference)
list(APPEND layering_cases
  "layering_probe_reference_links=allowed=tests/reference/reference.h alone with vorel_format")
string(REPLACE ";" "," layering_cases "${layering_cases}")
add_test(NAME layering
  COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${PROJECT_BINARY_DIR} "-DCASES=${layering_cases}"
    -P ${PROJECT_SOURCE_DIR}/cmake/check_layering.cmake)
set_tests_properties(layering PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE)
