# docs/format.md shows what vorel encode writes: checked against the binary.
vorel_test(format_doc_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/format_doc_test.cpp
  PARTS vorel_raster vorel_common)
target_compile_definitions(format_doc_test PRIVATE
  VOREL_CLI_PATH="$<TARGET_FILE:vorel>"
  VOREL_FORMAT_DOC="${PROJECT_SOURCE_DIR}/docs/format.md")
add_dependencies(format_doc_test vorel)
