# libvorel through its C API, linked as a program links it, and the
# installed library built against through pkg-config and CMake.
vorel_test(libvorel_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/libvorel_test.cpp
  PARTS vorel_raster vorel_common
  LIBS vorel_shared)
target_compile_definitions(libvorel_test PRIVATE VOREL_CLI_PATH="$<TARGET_FILE:vorel>")
add_dependencies(libvorel_test vorel)
add_test(NAME libvorel_install
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/libvorel_install_test.sh ${PROJECT_BINARY_DIR}
    ${PROJECT_SOURCE_DIR} $<TARGET_FILE:vorel> ${VOREL_SANITIZE})
set_tests_properties(libvorel_install PROPERTIES TIMEOUT 300)
