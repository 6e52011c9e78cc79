# vorel encode --archive, and decode and info on archives, run against the
# built binary.
vorel_test(cli_archive_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cli_archive_test.cpp
  PARTS vorel_decoder vorel_definition vorel_raster vorel_common)
target_compile_definitions(cli_archive_test PRIVATE VOREL_CLI_PATH="$<TARGET_FILE:vorel>")
add_dependencies(cli_archive_test vorel)
