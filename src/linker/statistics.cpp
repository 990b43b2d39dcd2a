// SPDX-License-Identifier: GPL-3.0-or-later
#include "linker/statistics.h"

#include "common/runlog.h"

namespace fendlow::linker {

// Writes the run's counters to the run log in two calls; the arguments must stay in the order of
// the %8d fields, because position alone decides which label a figure gets.
void log_statistics(const Counters& c)
{
    log_printf("\n%8d Mitteilungen und\n%8d Usenet-RIDs gefunden.\n%8d Usenet-MIDs und\n%8d CRCs gespeichert.\n",
               c.messages, c.references_found, c.message_ids_stored, c.crcs_stored);
    log_printf("%8d Verkettungen hergestellt,\n%8d davon aus der Usenet-Datenbank,\n%8d aus der CRC-Datenbank und\n"
               "%8d aus MausNet-RIDs.\n%8d fehlgeschlagen.\n%8d schon verkettet.\n",
               c.chains_made, c.chains_from_id_db, c.chains_from_crc_db, c.chains_from_maus, c.chains_failed,
               c.already_chained);
}

}  // namespace fendlow::linker
