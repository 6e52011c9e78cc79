# vorel info --tree and --dot, run against the built binary.
vorel_test(cli_info_tree_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cli_info_tree_test.cpp
  PARTS vorel_raster vorel_common)
target_compile_definitions(cli_info_tree_test PRIVATE VOREL_CLI_PATH="$<TARGET_FILE:vorel>")
add_dependencies(cli_info_tree_test vorel)
