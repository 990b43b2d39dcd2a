// SPDX-License-Identifier: GPL-3.0-or-later
#include "db/database_failure.h"

#include "common/run_abort.h"

namespace fendlow {

// Both functions end the run through fail_run, taking the name and the library's reason from the
// database passed in.
void fail_reading(const GdbmFile& db)
{
    fail_run("Fehler beim Lesen von %s: %s, Abbruch\n", db.name().c_str(), db.error_text());
}

void fail_writing(const GdbmFile& db)
{
    fail_run("Fehler beim Schreiben von %s: %s, Abbruch\n", db.name().c_str(), db.error_text());
}

}  // namespace fendlow
