// SPDX-License-Identifier: GPL-3.0-or-later
#include "linker/after_commit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/directory_sync.h"
#include "common/run_abort.h"
#include "common/runlog.h"
#include "db/database_change.h"
#include "db/file_identity.h"

namespace fendlow::linker {

namespace {

// Carries bytes that reached a backup after its run committed over into the next run.
// backup_at_commit notes the file's identity and how far it was read; take_appended compares that
// note with the file on disk, copies any surplus into a rest file and returns its name;
// finish_inputs deletes the rest file after the commit. The state between these steps lives in the
// run record's content, so the caller has to write the record once take_appended has returned.
std::string rest_name(const std::string& backup)
{
    return backup + ".rest";
}

// Bytes from offset to the end of from, into a new file to, on disk.
void copy_rest(const std::string& from, long long offset, const std::string& to)
{
    // The final name appears only through the rename after fsync, so a file under it is complete.
    // A .tmp left by an interrupted copy is truncated and filled anew.
    const std::string copy = to + ".tmp";
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = in < 0 ? -1 : ::open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int error = in < 0 || out < 0 ? errno : 0;
    std::vector<char> buffer(1 << 16);
    // Explicit offsets start the copy at the noted length: with 1000 noted and 1300 bytes in the
    // file, the first read at 1000 gets 300, the next at 1300 gets 0 and ends the loop without an
    // error.
    for (off_t at = offset; error == 0;) {
        const ssize_t got = ::pread(in, buffer.data(), buffer.size(), at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            error = got < 0 ? errno : 0;
            break;
        }
        if (::write(out, buffer.data(), static_cast<size_t>(got)) != got)
            error = errno != 0 ? errno : EIO;
        at += got;
    }
    if (error == 0 && ::fsync(out) != 0)
        error = errno;
    if (out >= 0 && ::close(out) != 0 && error == 0)
        error = errno;
    if (in >= 0)
        ::close(in);
    if (error == 0 && std::rename(copy.c_str(), to.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(copy.c_str());
        fail_run("\nFehler beim Schreiben von %s: %s, Abbruch\n", to.c_str(), std::strerror(error));
    }
    sync_directory_of(to);
}

}  // namespace

std::string take_appended(RunRecord& record, bool taken_over)
{
    RunContent& own = record.content();
    if (!own.after_commit)
        return own.rest;
    if (taken_over) {
        own.after_commit.reset();  // written with the run's record
        return own.rest;
    }
    const AfterCommit after = *own.after_commit;
    const auto found = regular_identity_at(after.backup);  // with its birth: the device may be numbered anew
    const bool same = found && found->same_file(after.identity);
    if (same && found->size > after.length && own.rest.empty()) {
        // Named before it is made; made under a name of its own first.
        own.rest = rest_name(after.backup);
        write_record(record);
        copy_rest(after.backup, after.length, own.rest);
        log_printf("\n%lld Bytes, die nach dem Abschluss des letzten Laufs an %s angeh\x84ngt wurden, werden "
                   "zuerst bearbeitet\n",
                   static_cast<long long>(found->size) - after.length, after.backup.c_str());
    }
    if (same && after.remove) {
        if (::unlink(after.backup.c_str()) != 0)
            fail_run("\nFehler beim L\x94schen von %s: %s, Abbruch\n", after.backup.c_str(), std::strerror(errno));
        // Beside the marker the removal reaches the disk with the marker's
        // directory sync; until then the record still names the backup as
        // the night before left it (backup_gone_with_marker).
        if (!own.marker.empty() && directory_of(after.backup) == directory_of(own.marker))
            return own.rest;
        sync_directory_of(after.backup);
    }
    own.after_commit.reset();  // written with the run's record
    return own.rest;
}

void backup_gone_with_marker(RunRecord& record)
{
    record.content().after_commit.reset();  // written with the run's record
}

std::optional<AfterCommit> backup_at_commit(const std::string& last_input, int reader_fd, bool remove)
{
    const off_t read = ::lseek(reader_fd, 0, SEEK_CUR);
    const auto input = identity_of_descriptor(reader_fd);
    if (!input || read < 0)
        return std::nullopt;  // nothing to look at tomorrow
    return AfterCommit{absolute_name(last_input), *input, read, remove};
}

void finish_inputs(RunRecord& record)
{
    RunContent& own = record.content();
    if (own.remove_inputs)
        for (const std::string& input : own.inputs)
            if (!own.after_commit || input != own.after_commit->backup)
                ::unlink(input.c_str());
    if (!own.rest.empty()) {
        ::unlink(own.rest.c_str());
        own.rest.clear();
    }
    // Copied ahead of the new outfile, which has the outfile's name now.
    if (!own.done.empty()) {
        ::unlink(own.done.c_str());
        own.done.clear();
    }
}

}  // namespace fendlow::linker
