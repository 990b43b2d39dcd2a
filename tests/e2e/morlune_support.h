// SPDX-License-Identifier: GPL-3.0-or-later
// What the end-to-end tests of morlune share: databases of the older
// layout, the run, and the run log and screen output it is expected to
// write.  A run names the night's db/ by its whole path, which the log
// repeats.
#pragma once

#include <gdbm.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "support/night.h"
#include "support/programs.h"
#include "support/test_support.h"

namespace fendlow::test {

inline const std::string morlune_banner = convert::banner;
inline const std::string id_screen_caption = "Datenbank Fendlow :  ";
inline const std::string crc_screen_caption = "Datenbank Skellan:  ";
inline const std::string id_log_caption = "\nDatenbank Fendlow:\n\n";
inline const std::string crc_log_caption = "\n\nDatenbank Skellan:\n\n";
inline const std::string done_line = "\bFertig!\n";
inline const std::string failed_line = "\bFEHLER! Bitte im Logfile nachschauen!\n";
// The version records that a conversion writes.
inline const std::string current_id_version = version_value(id_db_version);
inline const std::string current_crc_version = version_value(crc_db_version);

// A key of the older layout: the text and its 0 byte.
inline std::string old_key(std::string_view text)
{
    std::string key(text);
    key.push_back('\0');
    return key;
}

// A database of the older layout: the version record with the given text
// (say "-1#100") and the records.
inline void write_old_database(const std::string& path, const std::string& version_text, Records records)
{
    records.emplace(old_version_record_key, version_text);
    write_database(path, records);
}

// The figures that close a conversion in the log.
inline std::string conversion_figures(int converted, int deleted)
{
    char text[96];
    std::snprintf(text, sizeof text, "%8d Eintr\x84ge erfolgreich konvertiert\n%8d Eintr\x84ge gel\x94scht\n",
                  converted, deleted);
    return text;
}

// morlune -d DIR/db and the extra words, run in DIR.
inline ProgramResult run_morlune(const NightDir& dir, const std::vector<std::string>& extra = {})
{
    std::vector<std::string> args{path_of(morlune_program), "-d", dir / "db"};
    args.insert(args.end(), extra.begin(), extra.end());
    return run_program(path_of(morlune_program), args, dir.path());
}

// The whole run log (without its time stamps) of a run with the database
// directory text as logged and the report lines behind the head.
inline std::string morlune_log(const std::string& directory, const std::string& report)
{
    return morlune_banner + "\n\nStartzeit: <time>\n\n" + gdbm_version + "\n\nDatabasepfad: " + directory + "\n" +
           report + "\nEndzeit: <time>\n\n";
}

inline std::string log_of(const NightDir& dir)
{
    return dir.log_text(morlune_program);
}

}  // namespace fendlow::test
