// SPDX-License-Identifier: GPL-3.0-or-later
#include "db/current_database.h"

#include "db/db_recovery.h"
#include "db/records.h"

namespace fendlow {

// Brings a database from its name to an open handle ready for changes. find_database resolves and
// classifies the file; its result then goes to create_current_database or open_current_database,
// and both return a DatabaseChange that holds the handle. Failures go to the OpenAnswers
// functions, which do not return, so the code after each of them can rely on success.
FoundDatabase find_database(const std::string& path, std::string_view version, OpenAnswers& answers)
{
    DatabaseFile at = database_file(path);
    if (!at.refusal.empty())
        answers.refuse_open(path, at.refusal);
    DbFinding found = classify(at.file, version);
    // The classification must be finished before this line, as it reads at.file, which is moved
    // from here.
    return {std::move(at), std::move(found)};
}

CurrentDatabase create_current_database(const DatabaseFile& at, std::string_view version, int flags,
                                        OpenAnswers& answers, RunRecord& record)
{
    NewDatabase made = create_database(at, version, flags, record);
    if (made.failure != NewDatabase::Failure::none)
        answers.refuse_new(at.path, version, made);
    // The cache is set while made.db still holds the handle; the next line moves it away.
    answers.set_cache(made.db, at.path);
    return {DatabaseChange(std::move(made.db), at.path, at.file, record), false};
}

CurrentDatabase open_current_database(const DatabaseFile& at, std::string_view version, int flags,
                                      OpenAnswers& answers, RunRecord& record)
{
    const std::string& path = at.path;
    const int open_flags = GDBM_WRITER | flags;
    GdbmFile db = GdbmFile::open(path, open_flags);
    if (!db.is_open()) {
        // gdbm_errno is a global of the library, so it is read before any further call can change
        // it.
        const bool in_use = gdbm_errno == GDBM_CANT_BE_WRITER;
        const std::string reason = open_failure_text();
        if (in_use)
            answers.refuse_in_use(path, reason);
        answers.refuse_open(path, reason);
    }
    CurrentDatabase opened{DatabaseChange(std::move(db), path, at.file, record), false};
    // The handle now belongs to the change and the local db is moved from, so all later steps use
    // this reference.
    GdbmFile& file = opened.change.db();
    if (file.needs_recovery())
        opened.records_lost = recover_database(opened.change, open_flags) == Recovery::records_lost;
    answers.set_cache(file, path);
    // Asked again of the file that is open now, recovered or swapped since
    // it was classified.
    const VersionRead stored = read_version_record(opened.change, open_flags);
    if (stored.failed)
        answers.refuse_open(path, file.error_text());
    // A loss in either step counts; the second result must not erase the first.
    opened.records_lost = opened.records_lost || stored.records_lost;
    // A missing version record is refused just like a different version.
    if (!stored.value || value_text(*stored.value) != version)
        answers.refuse_version();
    return opened;
}

}  // namespace fendlow
