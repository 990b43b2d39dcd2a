// SPDX-License-Identifier: GPL-3.0-or-later
// One database of the converter's run: its captions on the screen and in
// the log, its conversion and the result line on the screen.
#pragma once

#include <string>
#include <string_view>

#include "db/records.h"

namespace fendlow::convert {

struct DatabasePass {
    std::string_view file_name;
    std::string_view version;    // the target version of the conversion
    const char* screen_caption;  // with -v, no line end
    const char* log_caption;
};

// The two captions differ on purpose: the screen caption of the ID database
// has a blank before its colon, and the CRC database's log caption starts
// with two line ends.
inline constexpr DatabasePass id_database_pass{id_db_name, id_db_version, "Datenbank Fendlow :  ",
                                               "\nDatenbank Fendlow:\n\n"};
inline constexpr DatabasePass crc_database_pass{crc_db_name, crc_db_version, "Datenbank Skellan:  ",
                                                "\n\nDatenbank Skellan:\n\n"};

// Captions, conversion, result line: the backspace takes back the last
// spinner character, or the caption's second trailing blank.
void convert_database(const DatabasePass& pass, const std::string& directory);

// True when the database file of the pass can be opened for reading.
bool database_present(const DatabasePass& pass, const std::string& directory);

}  // namespace fendlow::convert
