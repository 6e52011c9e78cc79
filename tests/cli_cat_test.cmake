# vorel cat, decode --only and info --names, run against the built binary.
vorel_test(cli_cat_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cli_cat_test.cpp
  PARTS vorel_decoder vorel_definition vorel_raster vorel_common)
target_compile_definitions(cli_cat_test PRIVATE VOREL_CLI_PATH="$<TARGET_FILE:vorel>")
add_dependencies(cli_cat_test vorel)
