# The Debian package: `cpack -G DEB` in a build folder writes
# vorel-manager_<version>_<arch>.deb with everything the install() rules
# install under /usr. Its dependencies are worked out by dpkg-shlibdeps
# from the shared libraries the programs link.
set(CPACK_PACKAGE_NAME vorel-manager)
set(CPACK_PACKAGE_VENDOR "Vorel Manager developers")
set(CPACK_PACKAGE_CONTACT "Vorel Manager developers <maintainers@vorel-manager.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "store a set of similar pictures compactly and restore them exactly")
set(CPACK_PACKAGE_DESCRIPTION
  "Vorel Manager takes a series of variations of one picture, such as the same\n\
scene with small regions changed, and stores it as a few whole pictures plus\n\
the cropped differences between similar ones, with a definition file that\n\
tells how every picture is rebuilt. Decoding gives back every picture\n\
exactly, under its own name.\n\
.\n\
The package holds the window, vorel-manager, and the command vorel.")
# Debian's documentation of the package: the licence in machine-readable
# form and the package's changelog, gzipped without a time stamp.
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.Debian.in
  ${PROJECT_BINARY_DIR}/packaging/changelog.Debian @ONLY)
set(vorel_changelog_gz ${PROJECT_BINARY_DIR}/packaging/changelog.Debian.gz)
add_custom_command(OUTPUT ${vorel_changelog_gz}
  COMMAND ${GZIP_PROGRAM} -9nc ${PROJECT_BINARY_DIR}/packaging/changelog.Debian > ${vorel_changelog_gz}
  DEPENDS ${PROJECT_BINARY_DIR}/packaging/changelog.Debian
  COMMENT "Compressing changelog.Debian")
add_custom_target(vorel_changelog ALL DEPENDS ${vorel_changelog_gz})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${vorel_changelog_gz}
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/vorel-manager)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME vorel-manager)

set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The package's version is the project's and the Debian revision
# (0.1.0-1), with its changelog as changelog.Debian.gz.
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VOREL_DEBIAN_REVISION})
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window draws its Japanese texts with IPA Gothic where it is installed,
# and Qt's own dialogs speak Japanese with Qt's translations.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-ipafont-gothic, qt6-translations-l10n")

include(CPack)
