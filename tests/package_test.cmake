# The Debian package, built by cpack into a temporary folder, unpacked there
# and checked by lintian.
# A sanitizer build has no hardening flags, and its package is never
# shipped: lintian is left out there, the other checks stay.
if(VOREL_SANITIZE OR VOREL_FUZZ)
  set(vorel_lintian OFF)
else()
  set(vorel_lintian ON)
endif()
add_test(NAME deb_package
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/package_test.sh ${CMAKE_CPACK_COMMAND}
    ${PROJECT_BINARY_DIR} ${PROJECT_VERSION} ${VOREL_DEBIAN_REVISION} ${VOREL_BUILD_APP}
    ${vorel_lintian} ${VOREL_WITH_PYTHON})
set_tests_properties(deb_package PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
