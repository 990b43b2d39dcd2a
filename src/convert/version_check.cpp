// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/version_check.h"

#include "common/runlog.h"
#include "convert/old_layout.h"
#include "db/records.h"

namespace fendlow::convert {

// Judges a database by its version record. check_version looks for the current key first and for
// the old one only if that is absent, passes the value to the matching judge function and logs the
// verdicts that end the conversion. The judge functions work on the bytes alone and log nothing.
VersionVerdict judge_current_version(std::string_view value, std::string_view target)
{
    // Exactly 4 bytes pass: the version text is then empty and orders before any target that is
    // not, which makes it an earlier version.
    if (value.size() < 4)
        return VersionVerdict::defective;
    // char_traits<char> compares as unsigned char; a text that begins the
    // other orders first.
    const int order = up_to_nul(value.substr(4)).compare(target);
    if (order == 0)
        return VersionVerdict::already_converted;
    // With the target "151" a stored "150" is earlier and "152" is later.
    return order > 0 ? VersionVerdict::later_version : VersionVerdict::earlier_version;
}

VersionVerdict judge_old_version(std::string_view value)
{
    const std::string_view text = up_to_nul(value);
    const auto hash = text.find('#');
    if (hash == std::string_view::npos)
        return VersionVerdict::defective;
    const std::string_view version = text.substr(hash + 1);
    // The whole text must match, so "1001" or an empty text means a wrong database.
    if (version != "100" && version != "101")
        return VersionVerdict::wrong_database;
    return VersionVerdict::old_layout;
}

VersionVerdict check_version(const GdbmFile& db, std::string_view target)
{
    // This value stands when neither key yields a record.
    VersionVerdict verdict = VersionVerdict::defective;
    if (const auto current = db.fetch(version_key))
        verdict = judge_current_version(*current, target);
    else if (const auto old = db.fetch(old_version_key))
        verdict = judge_old_version(*old);

    switch (verdict) {
    case VersionVerdict::already_converted:
        log_printf("Datenbank bereits konvertiert, Abbruch\n");
        break;
    case VersionVerdict::later_version:
        log_printf("Neue, unbekannte Datenbankversion, Abbruch\n");
        break;
    case VersionVerdict::defective:
        log_printf("Defekte Datenbank, Abbruch\n");
        break;
    case VersionVerdict::wrong_database:
        log_printf("Falsche Datenbank, Abbruch\n");
        break;
    // These two are not logged because the conversion goes on from them.
    case VersionVerdict::earlier_version:
    case VersionVerdict::old_layout:
        break;
    }
    return verdict;
}

}  // namespace fendlow::convert
