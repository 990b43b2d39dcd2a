// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/run.h"

#include <string>

#include "common/paths.h"
#include "common/runlog.h"
#include "convert/convert_records.h"
#include "db/database_pass.h"
#include "db/log_head.h"
#include "db/snapshot.h"

namespace fendlow::convert {

namespace {

// Captions, conversion, result line: the backspace takes back the last
// spinner character, or the caption's second trailing blank.
void convert_database(const DatabasePass& pass, const std::string& path)
{
    screen_printf("%s", pass.screen_caption);
    log_printf("%s", pass.log_caption);
    if (convert_records(path, pass.version))
        screen_printf("\bFertig!\n");
    else
        screen_printf("\bFEHLER! Bitte im Logfile nachschauen!\n");
}

}  // namespace

void run_converter(const Settings& s)
{
    const std::string& dir = s.database_dir;
    log_database_head(dir);
    for (const DatabasePass* pass : {&id_database_pass, &crc_database_pass})
        settle_leftovers(database_path(dir, *pass));

    convert_database(id_database_pass, database_path(dir, id_database_pass));
    const std::string crc_path = database_path(dir, crc_database_pass);
    if (file_present(crc_path))
        convert_database(crc_database_pass, crc_path);
}

}  // namespace fendlow::convert
