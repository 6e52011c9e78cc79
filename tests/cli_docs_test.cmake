# The manual pages and the shell completions, checked against the options the
# built vorel lists in its --help texts.
add_test(NAME man_pages
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/man_page_test.sh $<TARGET_FILE:vorel>
    ${PROJECT_SOURCE_DIR}/docs/man)
add_test(NAME shell_completion
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/completion_test.sh $<TARGET_FILE:vorel>
    ${PROJECT_SOURCE_DIR}/scripts/completion/vorel.bash
    ${PROJECT_SOURCE_DIR}/scripts/completion/_vorel)
set_tests_properties(shell_completion PROPERTIES SKIP_RETURN_CODE 77)
