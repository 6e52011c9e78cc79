# vorel's conventions as a command line tool, run against the built binary.
vorel_test(cli_conventions_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cli_conventions_test.cpp
  PARTS vorel_raster vorel_common
  LIBS nlohmann_json::nlohmann_json)
target_compile_definitions(cli_conventions_test PRIVATE VOREL_CLI_PATH="$<TARGET_FILE:vorel>")
add_dependencies(cli_conventions_test vorel)
