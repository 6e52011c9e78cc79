# Faults and bad input: full disks, unwritable folders, inputs that change
# during a run, hostile definitions, size bounds, odd names and a descriptor
# limit, mostly through the built vorel binary.
file(GLOB fault_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_faults_test.cpp)
vorel_test(faults_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fault_env.cpp ${fault_tests}
  PARTS vorel_commands vorel_encoder vorel_decoder vorel_definition vorel_raster vorel_common
  LIBS ZLIB::ZLIB)
target_compile_definitions(faults_test PRIVATE VOREL_CLI_PATH="$<TARGET_FILE:vorel>")
add_dependencies(faults_test vorel)
