# SIGINT and SIGTERM cancelling vorel encode and decode.
vorel_test(cli_cancel_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cli_cancel_test.cpp
  PARTS vorel_raster vorel_common)
target_compile_definitions(cli_cancel_test PRIVATE VOREL_CLI_PATH="$<TARGET_FILE:vorel>")
add_dependencies(cli_cancel_test vorel)
