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
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The window draws its Japanese texts with IPA Gothic where it is installed,
# and Qt's own dialogs speak Japanese with Qt's translations.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-ipafont-gothic, qt6-translations-l10n")

include(CPack)
