# SPDX-License-Identifier: GPL-3.0-or-later
# fendlow_manual_page(SOURCE VARIABLE): builds SOURCE as Debian keeps a
# manual page, compressed with gzip -9n, its .TH line carrying the release
# date and the version of this build; VARIABLE gets the compressed file.
find_program(GZIP_PROGRAM gzip REQUIRED)
set(FENDLOW_STAMP_PAGE ${CMAKE_CURRENT_LIST_DIR}/stamp_manual_page.cmake)

function(fendlow_manual_page source variable)
  get_filename_component(name ${source} NAME)
  set(page ${CMAKE_CURRENT_BINARY_DIR}/${name})
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${source} -DOUTPUT=${page} -DVERSION=${PROJECT_VERSION}
      -DDATE=${FENDLOW_RELEASE_DATE} -P ${FENDLOW_STAMP_PAGE}
    COMMAND ${GZIP_PROGRAM} -9nf ${page}
    DEPENDS ${source} ${FENDLOW_STAMP_PAGE}
    COMMENT "Compressing ${name}"
    VERBATIM)
  set(${variable} ${page}.gz PARENT_SCOPE)
endfunction()
