// SPDX-License-Identifier: GPL-3.0-or-later
// The record a run keeps of itself, fendlow.run in the database directory
// (db/run_files.h): which program it is, when it began, every file it will
// change, create or remove with the identity it found, every snapshot it
// took with the identity the snapshot had once on disk, and whether the run
// has committed.  The next run of any of the programs settles what a run
// left from this record alone (db/settle.h).
//
// The record is written anew as a whole (fendlow.run.tmp, written to disk,
// renamed over fendlow.run, the directory written to disk) before the step
// it announces, so that it always names at least what exists.  Its commit
// is one such write: the run is complete from then on, whatever happens to
// it, and the next run only finishes it.
//
// The time of last change of the record is the run's sign of life: the run
// sets it some seconds ahead (its lease) and renews it long before that time
// comes, and it changes its databases only within the lease.  A database
// changed after the lease of the run that was cut short has been written by
// somebody else since.
//
// The run holds a lock on the database directory for as long as it lives,
// so that one run at a time works there and no run takes the record of a
// living one for a leftover.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "db/file_identity.h"

namespace fendlow {

struct RecordedDatabase {
    std::string file;                         // the real file, links followed
    std::optional<FileIdentity> before;       // as the run's snapshot copied it, or as the pass opened it
    std::optional<FileIdentity> snapshot;     // the snapshot, once on disk
    bool snapshot_of_damaged = false;         // taken before a recovery: no sound database
    std::vector<std::string> creates;         // files the run makes beside it
    bool recovering = false;                  // a recovery of the library was begun
    std::vector<std::string> copies_before;   // files named like its copies that were there before it began
    std::optional<FileIdentity> recovered;    // the file the recovery put under the name
    std::optional<FileIdentity> replacement;  // the complete new database (fendlow.gdx), once committed
    // The snapshot is being copied back into the database's own file (it
    // has other names) by a run that settles this record: the database may
    // be written until then, though the record's lease has ended.
    std::optional<std::time_t> put_back_until;
};

// A committed linker night's backup, which a gateway that keeps its
// descriptor may still write to: how long it was at the commit.  The next
// linker run threads what came since before anything else, and only then
// removes the backup (under -k).
struct AfterCommit {
    std::string backup;
    FileIdentity identity{};
    long long length = 0;
    bool remove = false;
};

struct RunContent {
    std::string program;
    long process = 0;
    std::time_t start = 0;
    bool committed = false;
    // What a completed linker night leaves to the next one, carried by
    // every run until a linker run has taken it: the backup's length at
    // the commit, and the copy of what came since (the rest, threaded
    // first by the night that made it).
    std::optional<AfterCommit> after_commit;
    std::string rest;
    std::vector<RecordedDatabase> databases;
    // The linker's outfile: its name, the marker, the backup and the inputs
    // that go once the night is committed under -k.
    std::string outfile;
    std::string marker;
    std::string backup;
    std::vector<std::string> inputs;
    bool remove_inputs = false;

    RecordedDatabase* database(const std::string& file);
    bool carries() const { return after_commit.has_value() || !rest.empty(); }
};

// What a run found under the record's name when it began.
struct LeftRecord {
    enum class Kind { none, unreadable, found } kind = Kind::none;
    RunContent content;
    timespec lease_end{};  // the record's time of last change
    std::string reason;    // unreadable: why
};

std::string format_record(const RunContent& content);
std::optional<RunContent> parse_record(const std::string& text);

class RunRecord {
public:
    RunRecord() = default;
    RunRecord(const RunRecord&) = delete;
    RunRecord& operator=(const RunRecord&) = delete;
    RunRecord(RunRecord&& other) noexcept;
    RunRecord& operator=(RunRecord&& other) noexcept;
    ~RunRecord();

    // Locks the database directory (given with its separator) for the
    // run's life.  false when another run holds it (errno EWOULDBLOCK) or the
    // directory cannot be opened (errno).
    bool lock(const std::string& database_dir, const std::string& program);

    const std::string& path() const { return path_; }

    // The record left under the name, read.
    LeftRecord left() const;

    RunContent& content() { return content_; }

    // The content on disk (and the lease renewed); 0 or errno.  The first
    // write creates the record.
    int write();
    // The record that an earlier run left, as the settling run has it
    // (its content changed), written anew under the record's name with the
    // lease it had: a step of the settling is announced in the record
    // without giving the rest of it a lease it never had.  The settling
    // run's own record is not written by it; 0 or errno.
    int write_left(const LeftRecord& left);
    // committed = true, written; 0 or errno.
    int commit();
    // The record gone and the directory written to disk; 0 or errno.  A
    // record that carries something for the next linker run (see
    // RunContent) stays as that alone instead.
    int remove();
    bool written() const { return fd_ >= 0; }

    // Something the run could not put back stays for the next run: the
    // record stays with it.  Otherwise the record of a run that did not
    // commit goes when its owner goes, after every other owner of the run
    // has put back what it changed (so the record is the run's first owner
    // and its last to go); the record of a committed run stays until the
    // run has finished and removed it.
    void leave_for_next_run() { leave_ = true; }

    // Renews the lease when its end comes near; cheap enough for every
    // record a run stores.  A run calls it before it changes a database and
    // after every long step.
    void keep_alive();

private:
    bool renew();
    int put_on_disk(const RunContent& content, const timespec& lease, int& fd_out) const;

    std::string dir_;
    std::string path_;
    int dir_fd_ = -1;
    int fd_ = -1;  // the record's file, for its time
    timespec lease_end_{};
    bool leave_ = false;
    bool removed_ = false;
    RunContent content_;
};

// The identities as the record writes them, for messages and tests.
std::string identity_text(const FileIdentity& identity);

}  // namespace fendlow
