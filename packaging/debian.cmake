# The Debian package, made by CPack from the install rules: `cpack -G DEB` in a build folder (what
# scripts/package.sh does). Its dependencies come from the shared libraries the programs link.
set(TARNWICK_PACKAGE_MAINTAINER "The ${TARNWICK_PRODUCT_NAME} developers <packages@tarnwick.invalid>"
    CACHE STRING "The Debian package's Maintainer field")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "The ${TARNWICK_PRODUCT_NAME} developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${TARNWICK_SUMMARY}")
set(CPACK_PACKAGE_DESCRIPTION "${TARNWICK_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TARNWICK_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The agent's installer runs curl (tar and the rest are essential); the web engine's sandbox,
# which the window program asks for, runs bwrap and xdg-dbus-proxy.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "curl, bubblewrap, xdg-dbus-proxy")
# Debian's changelog, which the package must carry; a plain install has no use for it.
set(TARNWICK_DEBIAN_CHANGELOG_TEXT
    "tarnwick (${PROJECT_VERSION}) unstable; urgency=medium\n\n  * Release ${PROJECT_VERSION}.\n\n -- ${TARNWICK_PACKAGE_MAINTAINER}  @DATE@\n")
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian_changelog.cmake)
set(CPACK_TARNWICK_CHANGELOG "${TARNWICK_DEBIAN_CHANGELOG_TEXT}")
set(CPACK_TARNWICK_DOCDIR "${CMAKE_INSTALL_DOCDIR}")
include(CPack)
