# The Debian packages: `cpack -G DEB` in a build folder writes one package
# for each install component, <package>_<version>_<arch>.deb, with what the
# install() rules of that component install under /usr:
#   vorel-manager  the window and the command (every rule without a component)
#   libvorel0      the shared library libvorel.so.0
#   libvorel-dev   its header, link, vorel.pc and CMake package
#   python3-vorel  the Python module vorel
# The programs' dependencies are worked out by dpkg-shlibdeps from the
# shared libraries they link.
set(CPACK_PACKAGE_NAME vorel-manager)
set(CPACK_PACKAGE_VENDOR "Vorel Manager developers")
set(CPACK_PACKAGE_CONTACT "Vorel Manager developers <maintainers@vorel-manager.invalid>")
# Each package's description starts with its own summary line, so no
# summary is shared by all (CPack would put it before each of them).
set(vorel_manager_summary "store a set of similar pictures compactly and restore them exactly")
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
# Every package carries the copyright, the changelog and the lintian
# overrides under its own name.
set(vorel_packages vorel_manager=vorel-manager libvorel0=libvorel0 libvorel_dev=libvorel-dev)
if(VOREL_WITH_PYTHON)
  list(APPEND vorel_packages python3_vorel=python3-vorel)
endif()
set(CPACK_COMPONENTS_ALL "")
foreach(entry ${vorel_packages})
  string(REPLACE "=" ";" entry ${entry})
  list(GET entry 0 component)
  list(GET entry 1 package)
  list(APPEND CPACK_COMPONENTS_ALL ${component})
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${vorel_changelog_gz}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  file(READ ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides overrides)
  string(REPLACE "vorel-manager:" "${package}:" overrides "${overrides}")
  if(EXISTS ${PROJECT_SOURCE_DIR}/packaging/${package}/lintian-overrides)
    file(READ ${PROJECT_SOURCE_DIR}/packaging/${package}/lintian-overrides own)
    string(APPEND overrides "${own}")
  endif()
  file(WRITE ${PROJECT_BINARY_DIR}/packaging/lintian-overrides-${package} "${overrides}")
  install(FILES ${PROJECT_BINARY_DIR}/packaging/lintian-overrides-${package}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${package}
    COMPONENT ${component})
  string(TOUPPER ${component} upper)
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package})
endforeach()
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(vorel_deb_version ${PROJECT_VERSION}-${VOREL_DEBIAN_REVISION})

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
set(CPACK_DEBIAN_LIBVOREL0_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_LIBVOREL0_DESCRIPTION
  "read and write Vorel sets of similar pictures (shared library)\n\
libvorel reads a Vorel set (a definition with its part pictures, or one\n\
archive of both) and rebuilds any of its pictures into memory, reading only\n\
the parts that picture needs; it also encodes new sets.\n\
.\n\
This package holds the shared library.")
# dpkg-shlibdeps finds libvorel0 for programs built against it. The linker
# cache is updated by dpkg's ldconfig trigger (CPack's maintainer scripts
# call ldconfig as well, which lintian-overrides-libvorel0 explains).
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_LIBVOREL0_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/libvorel0/triggers)
set(CPACK_DEBIAN_LIBVOREL0_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_LIBVOREL_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_LIBVOREL_DEV_PACKAGE_DEPENDS "libvorel0 (= ${vorel_deb_version})")
set(CPACK_DEBIAN_LIBVOREL_DEV_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_LIBVOREL_DEV_DESCRIPTION
  "read and write Vorel sets of similar pictures (development files)\n\
libvorel reads a Vorel set (a definition with its part pictures, or one\n\
archive of both) and rebuilds any of its pictures into memory, reading only\n\
the parts that picture needs; it also encodes new sets.\n\
.\n\
This package holds the C header vorel/vorel.h, the pkg-config file vorel.pc\n\
and the CMake package vorel.")
set(CPACK_DEBIAN_PYTHON3_VOREL_PACKAGE_SECTION python)
# The module links libvorel0 of this build, which dpkg-shlibdeps cannot
# find installed, so its dependencies are given here.
set(CPACK_DEBIAN_PYTHON3_VOREL_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PYTHON3_VOREL_PACKAGE_DEPENDS
  "libvorel0 (= ${vorel_deb_version}), libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 12), python3 (>= 3.11~), python3 (<< 3.12), python3-numpy")
set(CPACK_DEBIAN_PYTHON3_VOREL_DESCRIPTION
  "read and write Vorel sets of similar pictures (Python 3 module)\n\
The module vorel opens a Vorel set and gives any of its pictures as a numpy\n\
array, reading only the parts that picture needs, and encodes new sets from\n\
files or arrays.")
set(CPACK_DEBIAN_VOREL_MANAGER_DESCRIPTION
  "${vorel_manager_summary}\n${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_DEBIAN_VOREL_MANAGER_PACKAGE_DEPENDS "libvorel0 (= ${vorel_deb_version})")

# The window draws its Japanese texts with IPA Gothic where it is installed,
# and Qt's own dialogs speak Japanese with Qt's translations.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-ipafont-gothic, qt6-translations-l10n")

include(CPack)
