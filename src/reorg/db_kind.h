// SPDX-License-Identifier: GPL-3.0-or-later
// The two databases a reorganiser run works through.
#pragma once

#include <string_view>

#include "db/records.h"

namespace fendlow::reorg {

// ID: keyed by Message-ID text; CRC: keyed by a 4-byte CRC number.
enum class DbKind { id, crc };

inline std::string_view expected_version(DbKind kind)
{
    return kind == DbKind::id ? id_db_version : crc_db_version;
}

}  // namespace fendlow::reorg
