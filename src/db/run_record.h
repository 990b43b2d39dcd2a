// SPDX-License-Identifier: GPL-3.0-or-later
// The protocol of a run, shared by all three programs (fendlow, reorgfendlow,
// morlune), and the record a run keeps of itself: fendlow.run in the database
// directory (db/run_files.h).  The linker's own steps stand in linker/run.cpp.
//
// Invariants:
//  1. One run at a time in a database directory: the run holds the lock of
//     the directory from its start to its exit, and settles what an earlier
//     run left (db/settle.h) before it changes anything, from that run's
//     record alone.
//  2. What each file's presence means: the record says that a run is going
//     on or was cut short, and what it did; every file beside a database or
//     the outfile that a run makes is named in its record before the file is
//     made under a name (a copy made without a name, in the directory, is
//     named with its identity before a link names it), with its identity
//     once it is on disk; whatever no record names is
//     somebody else's and is never removed, renamed or put back (the table
//     in db/run_files.h).
//  3. The record is bound to where it was written: the identity of its
//     database directory and of the outfile's directory stand in it, and a
//     run obeys a record only in that same directory, read without following
//     a link.  Every name in it is one of the roles of db/run_files.h in one
//     of those two directories (or beside the real file of one of the
//     databases); a record that names anything else, that is longer than a
//     record can be or has bytes behind its end is damaged: nothing is
//     touched, and the run ends with a line.
//  4. The record is written anew as a whole (fendlow.run.tmp, written to
//     disk, its name exchanged with fendlow.run's, the directory written to
//     disk) before the step it announces, so that on disk it always names
//     at least what exists.  The record before, under the copy's name after
//     the exchange, is the next write's copy (written into in place, so that
//     no file is made or freed), once the exchange is on disk and while no
//     other name leads to it; it goes when the run ends.  Where the file
//     system exchanges no names the copy is renamed over the record.  No run ends by removing a record that still names a file of
//     its own on disk.
//  5. The commit point is one such write, the state "committed": the run is
//     complete from then on, whatever happens to it, and the next run only
//     finishes it.  Until then, the way back: each owner puts back what it
//     changed, in the reverse order of the owners (the record is the first
//     owner and the last to go), and a run cut short leaves its record for
//     the next run, which does the same from it.
//  6. The lease: the record carries the time until which its run may change
//     a database or a file beside one (lease, by the clock CLOCK_REALTIME,
//     never the record's time of last change: touching or copying the
//     record extends nothing).  Before each such change the run compares
//     the clock with its lease and renews it first (a write of the record)
//     when less than three quarters of it remain, also when it finds the
//     lease already run out (it was stopped or stalled).  A database whose
//     change time (which no tool sets back, unlike the time of last change)
//     lies after the lease of a run that was cut short has been written by
//     somebody else since: its snapshot is set aside, never put back.
//     The lease is a minute: a sysop's change made a minute or more after a
//     run was killed is never undone, and a stall of up to three quarters
//     of a minute anywhere is covered.  What remains blind: a run stalled
//     for longer between its look at the clock and the write it covers (a
//     store into a mapped database that waits for a slow disk) and then
//     killed leaves a database changed after its lease, which the next run
//     sets aside for the sysop (nothing is lost, but a person compares); a
//     change by somebody else within the minute after a kill is taken for
//     the run's own and undone.
//
// The record's states, and every way between them:
//
//                 first write              commit
//   no record ----------------> running -----------> committed
//       ^  ^                    |    |                  |
//       |  |  the way back      |    | cut short:       | finished (this run, or
//       |  +--------------------+    | the next run     | the next from the record)
//       |     (own, or the next      | settles it       v
//       |      run's settling)       +------------> no record, or complete
//       |                                                  |
//       +----- removed by a run that carries nothing ------+
//                                                          | a run's first write
//                                                          v carries it on
//                                                       running
//
// complete: a good night's record, which keeps only what the next linker
// night must still do (the backup's length at the commit, the rest still to
// be threaded); every run carries it on.  The state changes only through
// RunRecord's operations.
#pragma once

#include <cstddef>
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

// running: changing, or cut short; committed: complete, its finishing
// work perhaps left; complete: finished, only what the next night needs.
enum class RunState { running, committed, complete };

// A directory the record is bound to: its path and identity.
struct BoundDirectory {
    std::string path;  // absolute, with its separator
    FileIdentity identity{};
};

struct RunContent {
    std::string program;
    long process = 0;
    std::time_t start = 0;
    // The end of the run's lease (invariant 6); none in a record that
    // gives no lease.
    timespec lease{};
    // Where the record was written, and the outfile's directory, once the
    // record names a file there.
    std::optional<BoundDirectory> directory;
    std::optional<BoundDirectory> outfile_directory;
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
    // The outfile's side above is a linker night's that did not commit and
    // left its backup: carried on by every run, committed or not, until a
    // linker run takes that night over.
    bool outfile_unfinished = false;
    // A committed night's new outfile that could not take the outfile's
    // name (the gateway had written a new one): the next linker night's
    // first part, copied unchanged.
    std::string done;
    // The new outfile of a committed linker night, as it was complete: it
    // is known by this wherever it stands (the marker's name, the
    // outfile's, that of a complete new outfile).
    std::optional<FileIdentity> new_outfile;

    RecordedDatabase* database(const std::string& file);
    bool carries() const { return after_commit.has_value() || !rest.empty() || !done.empty() || outfile_unfinished; }
    RunState state() const { return state_; }
    // Committed or complete: nothing of it goes back.
    bool committed() const { return state_ != RunState::running; }

private:
    friend class RunRecord;
    friend std::optional<RunContent> parse_record(const std::string& text);
    RunState state_ = RunState::running;
};

// The longest record there can be: a longer one is damaged.
constexpr std::size_t max_record_bytes = 16 * 1024;

// What a run found under the record's name when it began.
struct LeftRecord {
    // unreadable: it cannot be read or parsed; damaged: it is longer than a
    // record can be, has bytes behind its end or names a file that is none
    // of its own; foreign: written in another directory (a copy, a move) or
    // a symbolic link.
    enum class Kind { none, unreadable, damaged, foreign, link, found } kind = Kind::none;
    RunContent content;
    timespec lease_end{};  // content.lease
    std::string reason;    // unreadable, damaged: why
};

std::string format_record(const RunContent& content);
// The text of a record, up to its "end" line; none when it is none, or has
// anything behind that line.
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
    const std::string& directory() const { return dir_; }

    // The record left under the name, read (never through a link, never
    // more than a record can be long) and checked against the directories
    // of this run (invariant 3).
    LeftRecord left() const;

    // The content, to name what the run does; its state changes only
    // through the operations below.
    RunContent& content() { return content_; }
    bool committed() const { return content_.committed(); }

    // What an earlier run left to the next one, taken over: written with
    // this run's next write.  The record on disk stays as it is until then.
    void carry(const RunContent& left);

    // A new pass of the run (reorgfendlow, morlune: one per database):
    // running again, naming no database yet; the earlier pass is finished.
    void begin_pass();

    // The content on disk (and the lease renewed); 0 or errno.  The first
    // write creates the record.
    int write() { return write(true); }
    // The same before a step that makes a file beside file (its real path)
    // and writes that directory to disk once the file has its name: where
    // that is the record's own directory, its sync writes the record's name
    // too, and this write does not wait for it.
    int write_before_names_beside(const std::string& file);
    // A file beside file (its real path) lies in the record's directory:
    // that directory's sync writes the record's name too.
    bool names_beside_record(const std::string& file) const;
    // That directory sync has been done: the record's last write is on disk
    // under its name.
    void named_beside_on_disk(const std::string& file);
    // The copy that an earlier run left under the copy's name (a record
    // being written, or the record before its last write) is this run's:
    // replaced by its first write (never written into), removed at its end.
    void take_left_copy()
    {
        spare_ = true;
        spare_on_disk_ = false;
    }
    // The record that an earlier run left, as the settling run has it
    // (its content changed), written anew under the record's name with the
    // lease it had: a step of the settling is announced in the record
    // without giving the rest of it a lease it never had.  The settling
    // run's own record is not written by it; 0 or errno.
    int write_left(const LeftRecord& left);
    // running -> committed, written; 0 or errno (the state stays running).
    int commit();
    // The run's work finished: the record gone; 0 or errno.  A record that
    // carries something for the next linker run (see RunContent) stays as
    // that alone instead, complete, its bytes on disk.  Neither waits for
    // the directory: should the change of name be lost, the record before
    // (committed, or settled) comes back, and the next run finishes or
    // settles it again to the same end.
    int remove();
    bool written() const { return written_; }

    // Something the run could not put back stays for the next run: the
    // record stays with it.  Otherwise the record of a run that did not
    // commit goes when its owner goes, after every other owner of the run
    // has put back what it changed (so the record is the run's first owner
    // and its last to go), unless a file it names is still on disk (a
    // snapshot whose directory could not be written to disk, say): then it
    // stays for the next run to settle.  The record of a committed run stays
    // until the run has finished and removed it.
    void leave_for_next_run() { leave_ = true; }

    // Before each change of a database or of a file beside one: renews the
    // lease (a write of the record) when less than three quarters of it
    // remain or it has run out; cheap enough for every record a run stores.
    // A renewal that fails while the lease has run out ends the run
    // (RunAbort{2}), since no write may fall after it.
    void keep_alive();

private:
    // name_on_disk: the directory, too, written to disk after the rename.
    int write(bool name_on_disk);
    // text under the record's name (by its copy), on disk; 0 or errno.
    int put_on_disk(const std::string& text, bool name_on_disk);
    // The copy to write the text into, empty: the spare, or a new file.
    // -1 and errno on failure.
    int open_copy();
    // A file the record names is still on disk.
    bool owns_a_file() const;

    std::string dir_;
    std::string real_dir_;  // the directory's absolute path, with its separator
    std::string path_;
    int dir_fd_ = -1;
    long long lease_ms_ = 0;  // the lease's length
    timespec renew_at_{};     // a quarter of the lease after its last write: renewed from then on
    timespec started_{};      // when the lock was taken
    bool written_ = false;
    bool leave_ = false;
    bool removed_ = false;
    // The record before the last write, under the copy's name (the
    // spare), and whether the exchange that put it there is on disk (the
    // directory synced since): only then is it written into again.
    bool spare_ = false;
    bool spare_on_disk_ = false;
    RunContent content_;
};

// The identities as the record writes them, for messages and tests.
std::string identity_text(const FileIdentity& identity);

}  // namespace fendlow
