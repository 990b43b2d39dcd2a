// SPDX-License-Identifier: GPL-3.0-or-later
#include "aside/aside_records.h"

#include <gdbm.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/exit_status.h"
#include "db/file_identity.h"
#include "db/gdbm_file.h"
#include "db/records.h"
#include "db/run_files.h"
#include "db/run_record.h"

namespace fendlow::aside {

namespace {

constexpr int most_asides = 999;

int fail(const char* format, const std::string& a, const std::string& b = {})
{
    std::fprintf(stderr, format, a.c_str(), b.c_str());
    return exit_failure_status;
}

// A key as the log shows it: the Message-ID, or the CRC in hexadecimal.
std::string shown_key(const std::string& key, bool crc)
{
    if (!crc)
        return key;
    char text[16];
    std::snprintf(text, sizeof text, "%lx", static_cast<unsigned long>(read_le32(key)));
    return text;
}

}  // namespace

std::string database_of(const std::string& aside_file)
{
    const auto real = real_file(aside_file);
    if (!real)
        return {};
    const auto at = real->rfind(".snap.aside");
    if (at == std::string::npos)
        return {};
    const std::string db = real->substr(0, at);
    for (int n = 1; n <= most_asides; ++n)
        if (set_aside_name(db, n) == *real)
            return db;
    return {};
}

int compare_aside(const std::string& database_dir, const std::string& aside_file, Mode mode)
{
    const std::string db_file = database_of(aside_file);
    const std::string aside_path = real_file(aside_file).value_or(aside_file);
    if (db_file.empty())
        return fail("%s ist keine beiseitegelegte Sicherungskopie (DATENBANK.snap.aside, .aside.2 ...), Abbruch\n",
                    aside_file);
    RunRecord record;
    if (!record.lock(database_dir, "fendlow-aside")) {
        if (errno == EWOULDBLOCK)
            return fail("Im Verzeichnis %s l\x84uft schon ein anderer Lauf, Abbruch\n", database_dir);
        return fail("Das Verzeichnis %s kann nicht ge\x94" "ffnet werden: %s, Abbruch\n", database_dir,
                    std::strerror(errno));
    }
    const LeftRecord left = record.left();
    // Only no record, or one that names no database (a complete night's),
    // leaves the databases as they stand.
    if (left.kind != LeftRecord::Kind::none &&
        !(left.kind == LeftRecord::Kind::found && left.content.databases.empty()))
        return fail("In %s liegt die Laufakte eines unterbrochenen Laufs, den erst der n\x84" "chste Lauf "
                    "abschlie\x9e" "t; bitte zuerst die Nacht laufen lassen, Abbruch\n",
                    record.path());

    const GdbmFile aside = GdbmFile::open(aside_file, GDBM_READER | GDBM_NOMMAP);
    if (!aside.is_open())
        return fail("Fehler beim \x99" "ffnen von %s: %s, Abbruch\n", aside_file, gdbm_error_text());
    GdbmFile db = GdbmFile::open(db_file, (mode == Mode::take ? GDBM_WRITER : GDBM_READER) | GDBM_NOMMAP);
    if (!db.is_open())
        return fail("Fehler beim \x99" "ffnen von %s: %s, Abbruch\n", db_file, gdbm_error_text());
    const auto version = aside.fetch(version_key);
    const bool crc = version && value_text(*version) == crc_db_version;

    std::size_t missing = 0;
    auto key = aside.first_key();
    for (; key; key = aside.next_key(*key)) {
        if (is_reserved_key(*key) || db.fetch(*key))
            continue;
        if (!db.at_end())
            return fail("Fehler beim Lesen von %s: %s, Abbruch\n", db_file, db.error_text());
        const auto value = aside.fetch(*key);
        if (!value)
            return fail("Fehler beim Lesen von %s: %s, Abbruch\n", aside_file, aside.error_text());
        if (mode == Mode::take && db.store(*key, *value, false) != StoreResult::stored)
            return fail("Fehler beim Schreiben von %s: %s, Abbruch\n", db_file, db.error_text());
        std::printf("%s %lx %s\n", shown_key(*key, crc).c_str(), static_cast<unsigned long>(value_stamp(*value)),
                    std::string(value_text(*value)).c_str());
        ++missing;
    }
    if (!aside.at_end())
        return fail("Fehler beim Lesen von %s: %s, Abbruch\n", aside_file, aside.error_text());
    if (mode == Mode::take && !db.sync())
        return fail("Fehler beim Schreiben von %s: %s, Abbruch\n", db_file, db.error_text());
    if (mode == Mode::take)
        std::printf("%zu Eintr\x84ge aus %s in %s \x81" "bernommen\n", missing, aside_path.c_str(), db_file.c_str());
    else
        std::printf("%zu Eintr\x84ge der Sicherungskopie %s fehlen in %s\n", missing, aside_path.c_str(),
                    db_file.c_str());
    return exit_success_status;
}

}  // namespace fendlow::aside
