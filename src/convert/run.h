// SPDX-License-Identifier: GPL-3.0-or-later
// The converter's run: log head, then the conversion of the ID database
// and, if its file can be read, of the CRC database.
#pragma once

#include "convert/settings.h"

namespace fendlow::convert {

// A failed conversion is logged (and with -v shown) and the run goes on;
// only a signal, or a directory that cannot be written to disk after a
// rename, ends it early (RunAbort).
void run_converter(const Settings& settings);

}  // namespace fendlow::convert
