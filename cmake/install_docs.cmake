# Manual pages (gzipped, as Debian keeps them) and shell completions.
find_program(GZIP_PROGRAM gzip REQUIRED)
foreach(page vorel.1 vorel-manager.1)
  set(source ${PROJECT_SOURCE_DIR}/docs/man/${page})
  set(gzipped ${PROJECT_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${gzipped}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${GZIP_PROGRAM} -9nc ${source} > ${gzipped}
    DEPENDS ${source}
    COMMENT "Compressing ${page}")
  list(APPEND vorel_man_pages ${gzipped})
endforeach()
add_custom_target(vorel_man_pages ALL DEPENDS ${vorel_man_pages})
install(FILES ${vorel_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

install(FILES ${PROJECT_SOURCE_DIR}/scripts/completion/vorel.bash
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME vorel)
install(FILES ${PROJECT_SOURCE_DIR}/scripts/completion/_vorel
  DESTINATION ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)
