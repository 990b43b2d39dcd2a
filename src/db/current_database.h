// SPDX-License-Identifier: GPL-3.0-or-later
// The one way a program opens a database of the current layout for a
// change.  The name is resolved to its real file (db/database_file.h) and
// classified (db/db_state.h); the program's table of states (its one
// switch, in the program's own folder) then has it made anew
// (db/new_database.h) or opened for writing: recovered first where the
// library finds it inconsistent (db/db_recovery.h), its cache set, and its
// version record asked again of the file that is open then.
//
// What the programs differ in are their answers (OpenAnswers): the cache
// and the message of each refusal.  Every refusal is logged and ends the
// run (RunAbort) with the file as it was; the caller only ever gets an
// open database back.
#pragma once

#include <string>
#include <string_view>

#include "db/database_change.h"
#include "db/database_file.h"
#include "db/db_state.h"
#include "db/gdbm_file.h"
#include "db/new_database.h"
#include "db/run_record.h"

namespace fendlow {

// A program's answers while one of its databases is opened; each refusal
// logs its message and ends the run.
class OpenAnswers {
public:
    virtual ~OpenAnswers() = default;

    // The cache of the database that is open now (path: its name as the
    // run was given it), or the run ends.
    virtual void set_cache(GdbmFile& db, const std::string& path) = 0;
    // The name cannot be used, or the file cannot be opened or read: the
    // reason is the library's or the system's.
    [[noreturn]] virtual void refuse_open(const std::string& path, const std::string& reason) = 0;
    // Another program holds the file open for writing.
    [[noreturn]] virtual void refuse_in_use(const std::string& path, const std::string& reason) = 0;
    // The new database could not be made (made.failure says why).
    [[noreturn]] virtual void refuse_new(const std::string& path, std::string_view version,
                                         const NewDatabase& made) = 0;
    // The file that is open is not a database of the expected version.
    [[noreturn]] virtual void refuse_version() = 0;
};

// The file under a database's name, and what it is.
struct FoundDatabase {
    DatabaseFile at;
    DbFinding found;
};

// The name resolved and the file classified, read-only; a name that
// cannot be used is refused (refuse_open).
FoundDatabase find_database(const std::string& path, std::string_view version, OpenAnswers& answers);

struct CurrentDatabase {
    DatabaseChange change;      // open for writing; no snapshot yet unless a recovery took one
    bool records_lost = false;  // a recovery could not read back every record
};

// The log lines (with the path) of a database made anew in place of a
// file of no bytes, or of a database without a record.
inline constexpr const char* remade_empty_file = "Die Datenbank %s war leer (0 Bytes) und wird neu angelegt\n";
inline constexpr const char* remade_without_record =
    "Die Datenbank %s enth\x84lt keinen Eintrag und erh\x84lt ihren Versionseintrag\n";

// A new database of the version in place of nothing, of a file of no
// bytes or of a database without a record (flags as create_database takes
// them); the record names it.
CurrentDatabase create_current_database(const DatabaseFile& at, std::string_view version, int flags,
                                        OpenAnswers& answers, RunRecord& record);

// The database at its real file opened for writing (GDBM_WRITER and the
// flags), recovered where it needs it, its version checked.
CurrentDatabase open_current_database(const DatabaseFile& at, std::string_view version, int flags,
                                      OpenAnswers& answers, RunRecord& record);

}  // namespace fendlow
