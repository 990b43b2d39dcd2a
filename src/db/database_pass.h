// SPDX-License-Identifier: GPL-3.0-or-later
// The two databases of a directory as the reorganiser and the converter go
// through them, the ID database first: file, version and the captions of
// the pass on the screen and in the log.
#pragma once

#include <string_view>

#include "db/records.h"

namespace fendlow {

// ID: keyed by Message-ID text; CRC: keyed by a 4-byte CRC number.
enum class DbKind { id, crc };

struct DatabasePass {
    DbKind kind;
    std::string_view file_name;
    std::string_view version;
    const char* screen_caption;  // with -v, no line end
    const char* log_caption;
};

// The two captions differ on purpose: the screen caption of the ID database
// has a blank before its colon, and the CRC database's log caption starts
// with two line ends.
inline constexpr DatabasePass id_database_pass{DbKind::id, id_db_name, id_db_version, "Datenbank Fendlow :  ",
                                               "\nDatenbank Fendlow:\n\n"};
inline constexpr DatabasePass crc_database_pass{DbKind::crc, crc_db_name, crc_db_version, "Datenbank Skellan:  ",
                                                "\n\nDatenbank Skellan:\n\n"};

}  // namespace fendlow
