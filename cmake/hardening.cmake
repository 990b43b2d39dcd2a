# SPDX-License-Identifier: GPL-3.0-or-later
# Debian's hardening for the programs as they are released, in the build
# types the package is made from (Release, RelWithDebInfo): what
# dpkg-buildflags gives with all its hardening features on, i.e.
# fortified library calls, the stack protector, and a GOT that is bound at
# start and then read-only.  Optimisation and debug information stay the
# build type's.  Without dpkg-buildflags the same flags are set by hand.
# Sanitizer and fuzz builds go without: they bring checks of their own.
if(FENDLOW_SANITIZE OR FENDLOW_FUZZ)
  return()
endif()

find_program(DPKG_BUILDFLAGS dpkg-buildflags)
if(DPKG_BUILDFLAGS)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${DPKG_BUILDFLAGS} --get ${kind}
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-(O.*|g.*|ffile-prefix-map=.*|fdebug-prefix-map=.*)$")
    set(hardening_${kind} ${flags})
  endforeach()
else()
  set(hardening_CPPFLAGS -D_FORTIFY_SOURCE=2)
  set(hardening_CXXFLAGS -fstack-protector-strong -Wformat -Werror=format-security)
  set(hardening_LDFLAGS -Wl,-z,relro -Wl,-z,now)
endif()

set(released_build $<CONFIG:Release,RelWithDebInfo>)
add_compile_options("$<${released_build}:${hardening_CPPFLAGS};${hardening_CXXFLAGS}>")
add_link_options("$<${released_build}:${hardening_LDFLAGS}>")
