// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/run.h"

#include <cstring>
#include <string>

#include "common/paths.h"
#include "common/runlog.h"
#include "convert/convert_records.h"
#include "db/database_pass.h"
#include "db/log_head.h"
#include "common/run_abort.h"
#include "db/run_record.h"
#include "db/settle.h"

namespace fendlow::convert {

namespace {

// Captions, conversion, result line: the backspace takes back the last
// spinner character, or the caption's second trailing blank.
// False when the pass committed a conversion whose database could not
// take the old one's name: its record stays for the next run to finish,
// and this run makes no further pass.
bool convert_database(const DatabasePass& pass, const std::string& path, RunRecord& record)
{
    screen_printf("%s", pass.screen_caption);
    log_printf("%s", pass.log_caption);
    record.begin_pass();
    const bool converted = convert_records(path, pass.version, record);
    if (converted)
        screen_printf("\bFertig!\n");
    else
        screen_printf("\bFEHLER! Bitte im Logfile nachschauen!\n");
    if (!converted && record.committed()) {
        record.leave_for_next_run();
        return false;
    }
    // Committed and finished, or given up with nothing changed: the pass's
    // record goes.
    if (const int error = record.remove())
        fail_run("\nFehler beim L\x94schen von %s: %s, Abbruch\n", record.path().c_str(), std::strerror(error));
    return true;
}

}  // namespace

void run_converter(const Settings& s)
{
    const std::string& dir = s.database_dir;
    log_database_head(dir);
    RunRecord record;
    lock_database_directory(record, dir, "morlune");
    settle_left_run(record);

    if (!convert_database(id_database_pass, database_path(dir, id_database_pass), record))
        return;
    const std::string crc_path = database_path(dir, crc_database_pass);
    if (file_present(crc_path))
        convert_database(crc_database_pass, crc_path, record);
}

}  // namespace fendlow::convert
