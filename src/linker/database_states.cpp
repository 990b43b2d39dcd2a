// SPDX-License-Identifier: GPL-3.0-or-later
#include "linker/database_states.h"

#include "common/run_abort.h"
#include "common/runlog.h"
#include "db/current_database.h"
#include "db/records.h"
#include "linker/database_mapping.h"

namespace fendlow::linker {

namespace {

// The smallest cache size asked for: LinkerAnswers raises lower requests to it, and set_cache
// falls back to it when memory runs short. The warning in set_cache spells out 30 in its text, so
// the two have to change together.
constexpr int min_buffers = 30;

// The open message, and the library's reason on a line of its own.
[[noreturn]] void refuse(const std::string& path, const std::string& reason)
{
    // The literal is split behind \x94 because a hex escape swallows every hex digit that follows,
    // and the f of the next word is one.
    log_printf("Die Datenbank %s kann nicht ge\x94" "ffnet werden\n", path.c_str());
    fail_run("Grund: %s\n", reason.c_str());
}

[[noreturn]] void refuse_written_by_another()
{
    fail_run("Die ID-Datenbank kann nicht zum Schreiben ge\x94" "ffnet werden\n");
}

[[noreturn]] void refuse_other_version()
{
    fail_run("!!! Falsche Datenbankversion\n!!! Bitte benutzen Sie das Konvertierungsprogramm\n");
}

// db_open hands one such object to the lookup and then to the creation or the opening. It carries
// the cache size through them, so that a size lowered in set_cache reaches the caller; its
// refusals never return.
class LinkerAnswers final : public OpenAnswers {
public:
    // A request of 10 becomes 30, one of 200 stays 200.
    explicit LinkerAnswers(int buffers) : buffers_(buffers < min_buffers ? min_buffers : buffers) {}

    int buffers() const { return buffers_; }

    // Only a lack of memory, as the library reports it, is taken for one.
    void set_cache(GdbmFile& db, const std::string& path) override
    {
        if (db.set_cache_size(buffers_))
            return;
        // A second attempt is made only above the minimum; at 30 it would ask for the same size
        // again.
        if (db.last_error() == GDBM_MALLOC_ERROR && buffers_ > min_buffers) {
            // Lowered before the retry, so that buffers() afterwards names the size that was
            // really set.
            buffers_ = min_buffers;
            if (db.set_cache_size(buffers_)) {
                log_printf("Warnung: Speichermangel, die Anzahl der Puffer f\x81r\n%s wurde auf 30 verkleinert\n",
                           path.c_str());
                return;
            }
        }
        // Reached after the first attempt or after a failed retry; an error other than lack of
        // memory is refused with the library's own text.
        if (db.last_error() != GDBM_MALLOC_ERROR)
            refuse(path, db.error_text());
        fail_run("Speichermangel, die Datenbank %s konnte nicht ge\x94" "ffnet werden\n", path.c_str());
    }

    [[noreturn]] void refuse_open(const std::string& path, const std::string& reason) override
    {
        refuse(path, reason);
    }

    [[noreturn]] void refuse_in_use(const std::string& /*path*/, const std::string& /*reason*/) override
    {
        refuse_written_by_another();
    }

    [[noreturn]] void refuse_new(const std::string& path, std::string_view version, const NewDatabase& made) override
    {
        // The cases that call fail_run need no break, since it does not return. The last two cases
        // leave the switch for the general refusal with the library's reason.
        switch (made.failure) {
        case NewDatabase::Failure::in_use:
            fail_run("Die Datenbank %s kann nicht zum Schreiben ge\x94" "ffnet werden\n", path.c_str());
        case NewDatabase::Failure::version_not_stored: {
            // A string_view need not end in a null byte, which %s relies on, hence the copies.
            const std::string key(version_key), text(version);
            fail_run("Schl\x81ssel %s\nWert %s\nnicht in %s eingef\x81gt, Abbruch\n", key.c_str(), text.c_str(),
                     path.c_str());
        }
        case NewDatabase::Failure::none:
        case NewDatabase::Failure::other:
            break;
        }
        refuse(path, made.reason);
    }

    [[noreturn]] void refuse_version() override { refuse_other_version(); }

private:
    int buffers_;
};

// A new database in place of nothing, of a file of no bytes or of a
// database without a record; message (with the path) first, if any.
LinkerDatabase created(const DatabaseFile& at, std::string_view version, LinkerAnswers& answers,
                       const char* message, RunRecord& record)
{
    // The message is itself the printf format, and the path is its one argument.
    if (message != nullptr)
        log_printf(message, at.path.c_str());
    CurrentDatabase made = create_current_database(at, version, linker_open_flags, answers, record);
    // The size is read after the creation, so that a value lowered by set_cache is the one
    // returned.
    return {std::move(made.change), answers.buffers(), made.records_lost};
}

// A database of the linker's version, recovered first where it needs it.
LinkerDatabase opened(const DatabaseFile& at, std::string_view version, LinkerAnswers& answers, RunRecord& record)
{
    CurrentDatabase opened =
        open_current_database(at, version, linker_open_flags | mapping_flag(at.file), answers, record);
    return {std::move(opened.change), answers.buffers(), opened.records_lost};
}

}  // namespace

LinkerDatabase db_open(const std::string& path, std::string_view version, int buffers, RunRecord& record)
{
    LinkerAnswers answers(buffers);
    const FoundDatabase found = find_database(path, version, answers);
    const DatabaseFile& at = found.at;
    // No case falls through by accident: each one returns or ends in a call that does not return.
    switch (found.found.state) {
    case DbState::snapshot_left:
        // The finished message goes through %s, so that a percent sign in a path is not taken for
        // a format.
        fail_run("%s", foreign_snapshot_message(at).c_str());
    case DbState::in_use:
        refuse_written_by_another();
    case DbState::missing:
        return created(at, version, answers, nullptr, record);
    case DbState::no_bytes:
        return created(at, version, answers, remade_empty_file, record);
    case DbState::no_record:
        return created(at, version, answers, remade_without_record, record);
    case DbState::needs_recovery:
    case DbState::same_version:
        return opened(at, version, answers, record);
    case DbState::unreadable:
        refuse(path, found.found.reason);
    case DbState::older_layout:
    case DbState::older_unknown:
    case DbState::no_version:
    case DbState::earlier_version:
    case DbState::later_version:
        refuse_other_version();
    }
    // Reached only with a state that is none of the cases above.
    refuse(path, found.found.reason);
}

}  // namespace fendlow::linker
