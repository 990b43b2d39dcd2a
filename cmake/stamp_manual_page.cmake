# SPDX-License-Identifier: GPL-3.0-or-later
# cmake -DSOURCE=page -DOUTPUT=copy -DVERSION=1.0.0 -DDATE=2026-12-22 -P this:
# copies a manual page, its .TH line
#   .TH NAME SECTION DATE "fendlow VERSION" "Fendlow Manual"
# given this build's date and version.
file(READ ${SOURCE} text)
set(heading "(^|\n)\\.TH ([^ \n]+) ([^ \n]+) [^ \n]+ \"fendlow [^\"\n]*\"")
if(NOT text MATCHES "${heading}")
  message(FATAL_ERROR "${SOURCE}: no line .TH NAME SECTION DATE \"fendlow VERSION\" ...")
endif()
string(REGEX REPLACE "${heading}" "\\1.TH \\2 \\3 ${DATE} \"fendlow ${VERSION}\"" text "${text}")
file(WRITE ${OUTPUT} "${text}")
