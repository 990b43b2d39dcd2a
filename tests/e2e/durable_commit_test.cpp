// SPDX-License-Identifier: GPL-3.0-or-later
// The order in which a run makes its work durable, as the fault shim's
// trace records it.  The run's record is written before every step it
// names.  A new database is written under a temporary name, synchronised
// and renamed into place, and the directory written to disk.  Before a
// database is changed, its snapshot is copied, synchronised and renamed
// into place, and the directory written to disk.  The linker removes the
// backup of the night before while no record names it as this night's,
// names the night's inputs in its record, creates the new outfile (the
// marker of an unfinished run) and writes its directory to disk before it
// moves the outfile aside; at the end the databases are
// synchronised, then the new outfile, then the record commits; then the
// snapshot goes (and the directory reaches the disk) before the new outfile
// takes the outfile's name; the directory reaches the disk before the backup
// goes (under -k: the next night, once it has looked at what a gateway
// appended since), and the record goes last, or stays with only what the
// next night needs.  The reorganiser's rebuild and the
// converter write their new database and its directory to disk, commit
// their record before the rename and write their directory to disk after
// it.  A snapshot put back, by the run that fails or by the
// next run that settles a killed one, is renamed over the database and its
// directory written to disk at once, before anything else happens.
//
// The record is written only where its protocol needs it: the record a
// good night left (complete) is not written again by the next run before
// that run's first step; a reorganiser's or converter's pass writes it
// first with the step that changes something; and the run's last write (the
// record complete, or gone) waits for no directory sync: should that
// change of name not reach the disk, the committed record comes back and
// the next run finishes it again to the same end.  A snapshot is copied
// into a file without a name and synced; the record that names it and its
// identity is written next, without a directory sync of its own, and a
// link gives the copy the snapshot's name: the sync of that directory then
// writes both names, and before it neither is on disk, nor is the database
// changed (a run cut short before the link leaves no copy at all).  The
// linker's two databases are copied first, then named in one write, and
// their names, and after the commit their removal, reach the disk with one
// sync of their directory.  Where
// the file system makes no file without a name, the record names the copy
// before it is made under the copy's name, and the write that gives the
// snapshot's identity comes before the rename.  The backup of the night
// before goes under -k before the record's first write, which still names
// it: the sync of its directory before the outfile moves writes its
// removal, and only the record's next write no longer names it.  The
// record's copy exchanges its name with the record, so that the record
// before becomes the next write's copy, written into in place once that
// exchange is on disk (a directory sync since), and removed when the run
// ends.  Every write before a step it announces, and the commit,
// still reach the disk whole (the copy synced, renamed, the directory
// synced) before that step.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "interrupted_programs.h"

namespace fendlow::test {
namespace {

// The trace without the log's creation and the deletion list, every synchronisation of a
// database file (msync of its mapping or fsync of the file) as one line.
std::vector<std::string> durable_steps(const std::string& trace, const std::string& dir = "")
{
    std::vector<std::string> steps;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        // The files beside a database are named by their real paths.
        for (std::size_t at; !dir.empty() && (at = line.find(dir + "/")) != std::string::npos;)
            line.erase(at, dir.size() + 1);
        if (line.rfind("create db/", 0) == 0 && line.find(".log") != std::string::npos)
            continue;
        if (line.find("/rfendlow") != std::string::npos)  // the deletion list, removed at once
            continue;
        if (line == "msync" || (line.rfind("fsync db/", 0) == 0 && line.find(".gd") != std::string::npos))
            line = "database synced";
        // A file made without a name: the snapshot's copy, or the room
        // check's probe of a reflink, which goes with its descriptor.
        if (line.rfind("create ", 0) == 0 && line.find("(unnamed)") != std::string::npos)
            continue;
        if (steps.empty() || steps.back() != line || line != "database synced")
            steps.push_back(line);
    }
    // The run's record, written anew (its copy written and synced, its name
    // exchanged with the record's, or renamed over it where there is none
    // yet, the directory synced) or removed, as one step each.  The copy is
    // made anew, or it is the record before (the spare), written into in
    // place; the spare goes when the run ends.
    std::vector<std::string> folded;
    const auto is = [&](std::size_t at, const std::string& text) { return at < steps.size() && steps[at] == text; };
    for (std::size_t i = 0; i < steps.size();) {
        std::size_t at = i;
        if (is(at, "create db/fendlow.run.tmp"))
            ++at;
        const bool synced = is(at, "fsync db/fendlow.run.tmp");
        if (synced)
            ++at;
        if (synced && is(at, "renameat2 db/fendlow.run.tmp db/fendlow.run failed") &&
            is(at + 1, "rename db/fendlow.run.tmp db/fendlow.run"))
            ++at;  // no record yet to exchange names with
        if (synced && (is(at, "renameat2 db/fendlow.run.tmp db/fendlow.run") ||
                       is(at, "rename db/fendlow.run.tmp db/fendlow.run"))) {
            ++at;
            if (is(at, "fsync db/")) {
                folded.push_back("record written");
                i = at + 1;
            } else {
                folded.push_back("record written, named with the next directory sync");
                i = at;
            }
        } else if (is(i, "unlink db/fendlow.run")) {
            folded.push_back("record removed");
            ++i;
        } else if (is(i, "unlink db/fendlow.run.tmp")) {
            folded.push_back("record's spare removed");
            ++i;
        } else {
            folded.push_back(steps[i++]);
        }
    }
    return folded;
}

struct Row {
    const char* name;
    std::string program;
    std::vector<std::string> args;
    std::vector<std::string> steps;
    std::vector<std::string> settings = {};
};

TEST(DurableCommit, OrderOfSyncsAndRenames)
{
    const Row rows[] = {
        {"fendlow, first night",
         FENDLOW_BIN,
         {"-d", "db", "-i", "."},
         {"unlink ./outfile.fdl failed", "record written", "create db/fendlow.gdb.tmp", "database synced",
          "rename db/fendlow.gdb.tmp db/fendlow.gdb", "fsync db/", "fsync db/(unnamed)",
          "record written, named with the next directory sync", "linkat db/(unnamed) db/fendlow.gdb.snap", "fsync db/",
          "create ./outfile.txt.tmp", "fsync ./", "rename ./outfile.txt ./outfile.fdl", "create ./outfile.txt.tmp",
          "database synced", "fsync ./outfile.txt.tmp", "record written", "unlink db/fendlow.gdb.snap", "fsync db/",
          "database synced", "renameat2 ./outfile.txt.tmp ./outfile.txt", "fsync ./",
          "record written, named with the next directory sync", "record's spare removed"}},
        // The record that a night leaves for the next is carried by every
        // run: it is written anew with the run's first step.
        {"fendlow -k over the backup of the night before",
         FENDLOW_BIN,
         {"-d", "db", "-i", ".", "-k"},
         {"unlink ./outfile.fdl", "fsync db/(unnamed)", "record written, named with the next directory sync",
          "linkat db/(unnamed) db/fendlow.gdb.snap", "fsync db/", "create ./outfile.txt.tmp", "fsync ./",
          "rename ./outfile.txt ./outfile.fdl", "create ./outfile.txt.tmp", "database synced",
          "fsync ./outfile.txt.tmp", "record written", "unlink db/fendlow.gdb.snap", "fsync db/", "database synced",
          "renameat2 ./outfile.txt.tmp ./outfile.txt", "fsync ./", "record written, named with the next directory sync",
          "record's spare removed"}},
        {"fendlow -k where the file system makes no file without a name",
         FENDLOW_BIN,
         {"-d", "db", "-i", ".", "-k"},
         {"unlink outfile.fdl", "unlink ./outfile.fdl failed", "record written, named with the next directory sync",
          "create db/fendlow.gdb.snap.tmp", "database synced",
          // The exchange of the write before is not on disk yet: its
          // spare is not written into.
          "record's spare removed", "record written, named with the next directory sync",
          "renameat2 db/fendlow.gdb.snap.tmp db/fendlow.gdb.snap", "fsync db/", "create ./outfile.txt.tmp", "fsync ./",
          "rename ./outfile.txt ./outfile.fdl", "create ./outfile.txt.tmp", "database synced",
          "fsync ./outfile.txt.tmp", "record written", "unlink db/fendlow.gdb.snap", "fsync db/", "database synced",
          "renameat2 ./outfile.txt.tmp ./outfile.txt", "fsync ./", "record written, named with the next directory sync",
          "record's spare removed"},
         {"FENDLOW_FAULT=unnamed:/"}},
        {"reorgfendlow, in place",
         REORGFENDLOW_BIN,
         {"-d", "db"},
         {"fsync db/(unnamed)", "record written, named with the next directory sync",
          "linkat db/(unnamed) db/fendlow.gdb.snap", "fsync db/", "database synced", "record written",
          "unlink db/fendlow.gdb.snap", "fsync db/", "database synced",
          "record written, named with the next directory sync", "record's spare removed"}},
        {"reorgfendlow -r",
         REORGFENDLOW_BIN,
         {"-d", "db", "-r"},
         {"record written", "create db/fendlow.gdx", "database synced", "fsync db/", "record written",
          "rename db/fendlow.gdx db/fendlow.gdb", "fsync db/", "database synced",
          "record written, named with the next directory sync", "record's spare removed"}},
        // Both databases' snapshots named in one write, their names and
        // their removal written to disk with one directory sync each (the
        // CRC database is made first, on this night).
        {"fendlow -k -f, both databases",
         FENDLOW_BIN,
         {"-d", "db", "-i", ".", "-k", "-f"},
         {"unlink outfile.fdl", "unlink ./outfile.fdl failed", "record written", "create db/skellan.gdb.tmp",
          "database synced", "rename db/skellan.gdb.tmp db/skellan.gdb", "fsync db/", "fsync db/(unnamed)",
          "fsync db/(unnamed)", "record written, named with the next directory sync",
          "linkat db/(unnamed) db/fendlow.gdb.snap", "linkat db/(unnamed) db/skellan.gdb.snap", "fsync db/",
          "create ./outfile.txt.tmp", "fsync ./", "rename ./outfile.txt ./outfile.fdl", "create ./outfile.txt.tmp",
          "database synced", "fsync ./outfile.txt.tmp", "record written", "unlink db/fendlow.gdb.snap",
          "unlink db/skellan.gdb.snap", "fsync db/", "database synced", "renameat2 ./outfile.txt.tmp ./outfile.txt",
          "fsync ./", "record written, named with the next directory sync", "record's spare removed"}},
    };
    TempDir dir;
    std::filesystem::create_directory(dir / "db");
    write_file(dir / "outfile.txt", outfile_of(30, "\r\n"));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> args{row.program};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const std::string trace = dir / "trace";
        std::filesystem::remove(trace);
        std::vector<std::string> settings{"FENDLOW_TRACE=" + trace};
        settings.insert(settings.end(), row.settings.begin(), row.settings.end());
        ASSERT_EQ(run_program(row.program, args, dir.path(), shim_env(settings)).status, 0);
        EXPECT_EQ(durable_steps(read_file(trace), dir.path()), row.steps) << testing::PrintToString(durable_steps(read_file(trace), dir.path()));
    }
}

TEST(DurableCommit, ConverterSyncsTheDirectoryAfterTheRename)
{
    TempDir dir;
    std::filesystem::create_directory(dir / "db");
    write_database(dir / "db/fendlow.gdb", old_layout_records(20));
    const std::string trace = dir / "trace";
    ASSERT_EQ(run_program(MORLUNE_BIN, {"morlune", "-d", "db"}, dir.path(), shim_env({"FENDLOW_TRACE=" + trace})).status,
              0);
    const std::vector<std::string> steps = durable_steps(read_file(trace), dir.path());
    // (The old database, opened for writing, is synced as it is closed.)
    const std::vector<std::string> expected{"record written",  "record written",  "create db/fendlow.gdx",
                                            "database synced", "fsync db/",       "database synced",
                                            "record written",  "rename db/fendlow.gdx db/fendlow.gdb",
                                            "fsync db/",       "record removed",  "record's spare removed"};
    EXPECT_EQ(steps, expected) << testing::PrintToString(steps);
}

// The lines of a trace.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Each snapshot renamed back over its database in the trace, and the step
// that follows it (a directory sync "fsync DIR/" as it should be).
std::vector<std::pair<std::string, std::string>> put_backs(const std::vector<std::string>& trace)
{
    std::vector<std::pair<std::string, std::string>> found;
    for (std::size_t i = 0; i < trace.size(); ++i) {
        std::istringstream words(trace[i]);
        std::string call, from, to;
        words >> call >> from >> to;
        if ((call == "rename" || call == "renameat2") && from == to + ".snap")
            found.emplace_back(to, i + 1 < trace.size() ? trace[i + 1] : "(the end)");
    }
    return found;
}

// A snapshot put back reaches the disk: the rename is followed by a sync
// of the database's directory, both on the failing run's own way back
// (stopped by a signal) and when the next run settles a run that was
// killed.
TEST(DurableCommit, ASnapshotPutBackIsFollowedByItsDirectorysSync)
{
    for (const auto& p : interrupted_programs()) {
        const std::string name = p.name;
        if (name != "fendlow" && name != "reorgfendlow_in_place")
            continue;  // the others change no database in place
        const std::string after = std::string(p.stop_after) + ":" + std::to_string(p.stop_count);
        struct Way {
            const char* name;
            std::string signal;  // for the first run
            bool settled_by_next;
        };
        for (const Way& way : {Way{"its own way back", after + ":15", false}, Way{"the next run", after + ":9", true}}) {
            SCOPED_TRACE(name + ", " + way.name);
            TempDir dir;
            prepare(p, dir);
            const std::string trace = dir / "trace";
            std::vector<std::string> first{"FENDLOW_SIGNAL_AFTER=" + way.signal};
            if (!way.settled_by_next)
                first.push_back("FENDLOW_TRACE=" + trace);
            EXPECT_EQ(run(p, dir, shim_env(first)).status, way.settled_by_next ? -1 : 2);
            if (way.settled_by_next) {
                ASSERT_TRUE(file_exists(dir / "db/fendlow.gdb.snap"));
                EXPECT_EQ(run(p, dir, shim_env({"FENDLOW_TRACE=" + trace})).status, 0);
            }
            EXPECT_FALSE(file_exists(dir / "db/fendlow.gdb.snap"));
            const auto found = put_backs(lines_of(read_file(trace)));
            ASSERT_EQ(found.size(), 1u) << read_file(trace);
            const std::string& database = found.front().first;
            EXPECT_EQ(found.front().second, "fsync " + database.substr(0, database.rfind('/') + 1)) << read_file(trace);
        }
    }
}

}  // namespace
}  // namespace fendlow::test
