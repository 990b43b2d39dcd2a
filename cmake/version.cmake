# SPDX-License-Identifier: GPL-3.0-or-later
# One version for everything: the project's VERSION and FENDLOW_RELEASE_DATE
# (both in the top CMakeLists.txt) give the programs' banners (through the
# generated header common/version.h), the package's version (CPack takes
# the project's), the nightly batch's --version and the .TH lines of the
# installed manual pages (cmake/manpages.cmake).
if(NOT FENDLOW_RELEASE_DATE MATCHES "^[0-9][0-9]([0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
  message(FATAL_ERROR "FENDLOW_RELEASE_DATE must be YYYY-MM-DD, not \"${FENDLOW_RELEASE_DATE}\"")
endif()
# As the banners show it: 22.12.26 for 2026-12-22.
set(FENDLOW_RELEASE_DAY "${CMAKE_MATCH_3}.${CMAKE_MATCH_2}.${CMAKE_MATCH_1}")

set(FENDLOW_GENERATED_DIR ${PROJECT_BINARY_DIR}/generated)
configure_file(${PROJECT_SOURCE_DIR}/src/common/version.h.in ${FENDLOW_GENERATED_DIR}/common/version.h @ONLY)
