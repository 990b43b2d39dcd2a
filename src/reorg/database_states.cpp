// SPDX-License-Identifier: GPL-3.0-or-later
#include "reorg/database_states.h"

#include "common/run_abort.h"
#include "common/runlog.h"
#include "db/bucket_cache.h"

namespace fendlow::reorg {

namespace {

// The reorganiser's opening flags, as the linker's: they change nothing in
// the file.
constexpr int reorg_open_flags = GDBM_FAST;

[[noreturn]] void fail_open(const std::string& path, const std::string& reason)
{
    fail_run("Fehler beim \x99" "ffnen von %s: %s\n", path.c_str(), reason.c_str());
}

[[noreturn]] void fail_version()
{
    fail_run("Falsche Datenbankversion, Abbruch\n");
}

// Every failure to open or make a database is the one open message.
class PassAnswers final : public OpenAnswers {
public:
    void set_cache(GdbmFile& db, const std::string& /*path*/) override { set_fixed_cache(db); }

    [[noreturn]] void refuse_open(const std::string& path, const std::string& reason) override
    {
        fail_open(path, reason);
    }

    [[noreturn]] void refuse_in_use(const std::string& path, const std::string& reason) override
    {
        fail_open(path, reason);
    }

    [[noreturn]] void refuse_new(const std::string& path, std::string_view /*version*/,
                                 const NewDatabase& made) override
    {
        fail_open(path, made.reason);
    }

    [[noreturn]] void refuse_version() override { fail_version(); }
};

// A file of no bytes, or a database without a record, is made anew with
// its version record, as the linker would have made it.
CurrentDatabase created(const DatabaseFile& at, std::string_view version, PassAnswers& answers, const char* message,
                        RunRecord& record)
{
    log_printf(message, at.path.c_str());
    return create_current_database(at, version, reorg_open_flags, answers, record);
}

}  // namespace

CurrentDatabase open_for_pass(const std::string& path, std::string_view version, RunRecord& record)
{
    PassAnswers answers;
    const FoundDatabase found = find_database(path, version, answers);
    const DatabaseFile& at = found.at;
    switch (found.found.state) {
    case DbState::snapshot_left:
        fail_run("%s", foreign_snapshot_message(at).c_str());
    case DbState::in_use:
    case DbState::missing:
    case DbState::unreadable:
        fail_open(path, found.found.reason);
    case DbState::no_bytes:
        return created(at, version, answers, remade_empty_file, record);
    case DbState::no_record:
        return created(at, version, answers, remade_without_record, record);
    case DbState::needs_recovery:
    case DbState::same_version:
        return open_current_database(at, version, reorg_open_flags, answers, record);
    case DbState::older_layout:
    case DbState::older_unknown:
    case DbState::no_version:
    case DbState::earlier_version:
    case DbState::later_version:
        fail_version();
    }
    fail_open(path, found.found.reason);
}

}  // namespace fendlow::reorg
