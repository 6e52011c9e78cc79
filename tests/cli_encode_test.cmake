# vorel encode, run against the built binary; pictures with transparency too.
vorel_test(cli_encode_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/cli_encode_test.cpp ${CMAKE_CURRENT_LIST_DIR}/cli_alpha_test.cpp
  PARTS vorel_decoder vorel_definition vorel_raster vorel_common
  LIBS nlohmann_json::nlohmann_json)
target_compile_definitions(cli_encode_test PRIVATE VOREL_CLI_PATH="$<TARGET_FILE:vorel>")
add_dependencies(cli_encode_test vorel)
