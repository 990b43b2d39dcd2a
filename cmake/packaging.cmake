# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package of the three programs, their manual pages, the README
# and the examples: `cpack -G DEB` in the build folder.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME fendlow)
set(CPACK_PACKAGE_VENDOR "Fendlow team")
set(CPACK_PACKAGE_CONTACT "Fendlow team <fendlow-team@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "reply threading for a Usenet-to-MausNet gateway")
set(CPACK_PACKAGE_DESCRIPTION "fendlow rewrites the outfile of a Usenet-to-MausNet gateway so that
every reply whose parent it knows carries a MausNet chain line, and
remembers the Message-ID of every article in a GDBM database.
reorgfendlow removes old records from the databases; morlune converts
databases of the older record layout.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION news)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# What dpkg-shlibdeps finds for the three programs on Debian 12.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libgdbm6 (>= 1.16), libstdc++6 (>= 5)")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS gdbmtool)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "logrotate")

# The package holds everything `cmake --install` installs and the files of
# the component "system" (packaging/), some of them under /etc and /lib.
add_subdirectory(packaging)
set(CPACK_INSTALL_CMAKE_PROJECTS
  "${CMAKE_BINARY_DIR};${PROJECT_NAME};ALL;/"
  "${CMAKE_BINARY_DIR};${PROJECT_NAME};system;/")
include(CPack)
