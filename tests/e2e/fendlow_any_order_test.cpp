// SPDX-License-Identifier: GPL-3.0-or-later
// fendlow -A: a reply that stands before its parent in the night is chained
// to it as if the parent had come first, and nothing else of the night
// differs from a run without -A: the records, the counters, every line but
// the chains.  Also with the options that change what is recorded, for a
// night taken over from an interrupted run, for what the gateway writes
// while the run reads, and on the way back after a failure.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "db/fido_keys.h"
#include "db/id_text.h"
#include "db/records.h"
#include "support/night.h"
#include "support/programs.h"
#include "support/test_support.h"

namespace fendlow::test {
namespace {

namespace fs = std::filesystem;
using Records = std::map<std::string, std::string>;

// A small generator of the same numbers on every machine.
class Numbers {
public:
    explicit Numbers(unsigned seed) : state_(seed) {}
    unsigned below(unsigned n)
    {
        state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<unsigned>(state_ >> 33) % n;
    }

private:
    unsigned long long state_;
};

const char* const groups[] = {"de.a", "de.b", "de.c", "de.d"};

// The night before: articles old0 to old29, in de.a and de.b.
std::string earlier_night()
{
    std::string text;
    for (int i = 0; i < 30; ++i)
        text += "#A" + std::to_string(9000 + i) + "@GW\r\nG" + groups[i % 2] + "\r\nIold" + std::to_string(i) +
                "@example.com\r\n:text\r\n";
    return text;
}

// A night of `count` messages in four groups: articles crossposted into up
// to three groups with their copies apart, copies of articles of the night
// before, Message-IDs of the own box and without '@', quotes between the
// header lines, and replies to anything: to a message before them or after
// them, to themselves, to the night before, to nothing known, by a FidoNet
// serial; the last message has no text line.
std::string night(int count, unsigned seed)
{
    Numbers n(seed);
    std::vector<std::string> ids(count);
    for (int i = 0; i < count; ++i) {
        const unsigned kind = n.below(100);
        if (kind < 12 && i > 0)
            ids[i] = ids[i - 1 - n.below(std::min(i, 40))];  // another copy of an article
        else if (kind < 16)
            ids[i] = "old" + std::to_string(n.below(30)) + "@example.com";
        else if (kind < 18)
            ids[i] = "x.a" + std::to_string(i) + "@GW.MAUS.DE";
        else if (kind < 20)
            ids[i] = "noat" + std::to_string(i);
        else
            ids[i] = "m" + std::to_string(i) + "@example.com";
    }
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += "#A" + std::to_string(i) + "@GW\r\nG" + groups[n.below(4)] + "\r\n";
        if (n.below(10) == 0)
            text += ">a quote among the header lines\r\n";
        text += "I" + ids[i] + "\r\n";
        const unsigned reference = n.below(100);
        std::string r;
        if (reference < 50)
            r = ids[n.below(count)];
        else if (reference < 55)
            r = "old" + std::to_string(n.below(40)) + "@example.com";
        else if (reference < 58)
            r = ids[i];
        else if (reference < 62)
            r = "unknown" + std::to_string(i) + "@example.com";
        else if (reference < 66) {
            char serial[16];
            const auto crc = message_id_crc(ids[n.below(count)]);
            std::snprintf(serial, sizeof serial, "%x", crc && *crc != 0 ? *crc : 0x1234u);
            r = std::string(serial) + "@fidonet.org";
        }
        if (!r.empty())
            text += "R" + r + "\r\n";
        if (n.below(8) == 0)
            text += ">a quote\r\n";
        if (i + 1 < count)
            text += ":text\r\n";
    }
    return text;
}

bool is_chain_line(std::string_view line)
{
    return line.starts_with("-") || line == "nr\r" || line == "nc\r" || line == "nm\r";
}

bool is_chain_log_line(std::string_view line)
{
    for (const char* mark : {"+-", "*-", "--", "#-", "?-", "ID gdbm_fetch(", "CRC gdbm_fetch("})
        if (line.starts_with(mark))
            return true;
    return line.find("Verkettungen hergestellt") != std::string::npos ||
           line.find("davon aus der Usenet-Datenbank") != std::string::npos ||
           line.find("aus der CRC-Datenbank") != std::string::npos ||
           line.find("aus MausNet-RIDs") != std::string::npos || line.find("fehlgeschlagen.") != std::string::npos;
}

template <typename Drop>
std::string without_lines(const std::string& text, Drop drop)
{
    std::string kept;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!drop(line))
            kept += line + "\n";
    return kept;
}

int count_of(const std::string& log, const std::string& label)
{
    const auto at = log.find(label);
    if (at == std::string::npos)
        return -1;
    const auto start = log.rfind('\n', at);
    return std::stoi(log.substr(start + 1, at - start - 1));
}

struct Message {
    std::string group, reference, chain;
};

// The replies of an outfile: group, reference (as the scanner keeps it) and
// the chain line's Maus ID, if any.  A reference behind the line that
// completed the header (a quote, without -M) is never resolved.
std::vector<Message> replies_in(const std::string& outfile, bool after_quotes)
{
    std::vector<Message> replies;
    std::istringstream in(outfile);
    Message m;
    bool complete = false;
    const auto done = [&] {
        if (!m.reference.empty())
            replies.push_back(m);
        m = Message{};
        complete = false;
    };
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.starts_with("#"))
            done();
        else if (line.starts_with("G"))
            m.group = line.substr(1);
        else if (line.starts_with("R") && !complete)
            m.reference = line.substr(1);
        else if (line.starts_with("-"))
            m.chain = line.substr(1);
        else if (line.starts_with(":") || (line.starts_with(">") && !after_quotes))
            complete = true;
    }
    done();
    for (Message& r : replies) {
        for (char& c : r.group)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const auto at = r.reference.find('@');
        for (auto i = at; at != std::string::npos && i < r.reference.size(); ++i)
            r.reference[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(r.reference[i])));
    }
    return replies;
}

class AnyOrder : public testing::Test {
protected:
    // A directory with the databases of the night before and this night's
    // outfile.
    void prepare(const NightDir& dir, const std::vector<std::string>& options, const std::string& tonight)
    {
        write_file(dir / "db/skellan.grp", "de.c\r\n");
        write_outfile(dir, earlier_night(), 1600000000);
        ASSERT_EQ(fendlow(dir, options).status, 0);
        write_outfile(dir, tonight, 1700000000);
    }
    // With -T the records carry the outfile's time: the same in every run.
    static void write_outfile(const NightDir& dir, const std::string& text, std::time_t time)
    {
        write_file(dir / "outfile.txt", text);
        const struct timespec times[2] = {{time, 0}, {time, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "outfile.txt").c_str(), times, 0), 0);
    }
    static ProgramResult fendlow(const NightDir& dir, const std::vector<std::string>& options,
                                 const std::vector<std::string>& env = {})
    {
        std::vector<std::string> args{"-T"};
        args.insert(args.end(), options.begin(), options.end());
        return dir.run_night(fendlow_program, args, env);
    }
    static std::string log(const NightDir& dir) { return dir.log_text(fendlow_program); }
    // tonight's outfile, a night killed once it has moved it to the backup
    // and begun the new outfile: the backup and the record of that night.
    static void killed_after_the_move(const NightDir& dir, const std::string& tonight)
    {
        write_outfile(dir, tonight, 1700000000);
        ASSERT_EQ(fendlow(dir, {"-A"}, fault_env("kill:outfile.txt.tmp:1")).status, -1);
        ASSERT_TRUE(file_exists(dir / "outfile.fdl"));
        ASSERT_FALSE(file_exists(dir / "outfile.txt"));
    }
};

TEST_F(AnyOrder, OnlyTheChainsDifferAndEveryReplyFindsItsParentOfTheNight)
{
    const std::vector<std::vector<std::string>> option_sets = {
        {}, {"-N"}, {"-f"}, {"-F", "e", "-I"}, {"-F", "i", "-M", "-N"}, {"-M", "-I", "-f"},
    };
    const std::string tonight = night(400, 28);
    for (const auto& options : option_sets) {
        std::string shown;
        for (const auto& o : options)
            shown += o + " ";
        SCOPED_TRACE(shown);
        NightDir plain, any;
        prepare(plain, options, tonight);
        prepare(any, options, tonight);
        ASSERT_EQ(fendlow(plain, options).status, 0) << log(plain);
        std::vector<std::string> with_a = options;
        with_a.push_back("-A");
        ASSERT_EQ(fendlow(any, with_a).status, 0) << log(any);

        // The records, byte for byte.
        const Records records = read_database(any / "db/fendlow.gdb");
        EXPECT_TRUE(records == read_database(plain / "db/fendlow.gdb"));
        if (file_exists(plain / "db/skellan.gdb")) {
            EXPECT_TRUE(read_database(any / "db/skellan.gdb") == read_database(plain / "db/skellan.gdb"));
        }
        // Every line but the chains, of the outfile and of the log.
        const std::string out_plain = read_file(plain / "outfile.txt"), out_any = read_file(any / "outfile.txt");
        EXPECT_EQ(without_lines(out_any, is_chain_line), without_lines(out_plain, is_chain_line));
        EXPECT_EQ(without_lines(log(any), is_chain_log_line), without_lines(log(plain), is_chain_log_line));
        // A reply chained without -A is chained with it; -A chains more.
        const int made = count_of(log(plain), " Verkettungen hergestellt");
        const int failed = count_of(log(plain), " fehlgeschlagen.");
        EXPECT_EQ(count_of(log(any), " Verkettungen hergestellt") + count_of(log(any), " fehlgeschlagen."),
                  made + failed);
        EXPECT_GT(count_of(log(any), " Verkettungen hergestellt"), made + 20) << log(any);

        // Each reply whose parent is recorded names the parent's copy in
        // its group, else its first Maus ID, by the records of the whole night.
        // The CRC records count when the ID records do not know the reference.
        const Records crc_records =
            file_exists(any / "db/skellan.gdb") ? read_database(any / "db/skellan.gdb") : Records{};
        const bool after_quotes = std::find(options.begin(), options.end(), "-M") != options.end();
        const std::vector<Message> replies = replies_in(out_any, after_quotes);
        const std::vector<Message> replies_plain = replies_in(out_plain, after_quotes);
        ASSERT_EQ(replies.size(), replies_plain.size());
        int from_records = 0, from_crc_records = 0;
        for (std::size_t i = 0; i < replies.size(); ++i) {
            const Message& r = replies[i];
            auto record = records.find(r.reference);
            if (record != records.end())
                ++from_records;
            else if (const auto serial = reference_serial(r.reference);
                     serial != 0 && (record = crc_records.find(crc_key_bytes(serial))) != crc_records.end())
                ++from_crc_records;
            else {
                EXPECT_EQ(r.chain, replies_plain[i].chain) << r.reference;
                continue;
            }
            EXPECT_EQ(r.chain, pick_id(value_text(record->second), r.group)) << r.reference << " in " << r.group;
        }
        EXPECT_GT(from_records, 100);
        if (!crc_records.empty()) {
            EXPECT_GT(from_crc_records, 3);
        }
    }
}

TEST_F(AnyOrder, WithOItIsRefusedBeforeAnythingChanges)
{
    NightDir dir;
    prepare(dir, {}, night(50, 1));
    const Records before = read_database(dir / "db/fendlow.gdb");
    const ProgramResult result = fendlow(dir, {"-A", "-o"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    const std::string ending = "Outfilename: ./outfile.txt\n"
                               "\nOption -A braucht die Datenbanken und geht nicht zusammen mit -o, Abbruch\n"
                               "\nEndzeit: <time>\n\n";
    ASSERT_GE(log(dir).size(), ending.size());
    EXPECT_EQ(log(dir).substr(log(dir).size() - ending.size()), ending);
    EXPECT_EQ(read_file(dir / "outfile.txt"), night(50, 1));
    EXPECT_EQ(read_file(dir / "outfile.fdl"), earlier_night());
    EXPECT_FALSE(file_exists(dir / "outfile.txt.tmp"));
    EXPECT_TRUE(read_database(dir / "db/fendlow.gdb") == before);
}

TEST_F(AnyOrder, WithNItChangesNothing)
{
    // Reading in place makes no chain lines: the records are those of the
    // night without -A, and so is the log.
    NightDir plain, any;
    prepare(plain, {"-f"}, night(200, 2));
    prepare(any, {"-f"}, night(200, 2));
    ASSERT_EQ(fendlow(plain, {"-f", "-n", "-x", "1"}).status, 0);
    ASSERT_EQ(fendlow(any, {"-f", "-n", "-x", "1", "-A"}).status, 0);
    EXPECT_EQ(log(any), log(plain));
    EXPECT_TRUE(read_database(any / "db/fendlow.gdb") == read_database(plain / "db/fendlow.gdb"));
    EXPECT_TRUE(read_database(any / "db/skellan.gdb") == read_database(plain / "db/skellan.gdb"));
    EXPECT_EQ(read_file(any / "outfile.txt"), night(200, 2));
}

// Messages "#A<n>@GW" in de.a with the Message-ID m<n>@x, each a reply to
// the one given (none for -1).
std::string message(int n, int parent)
{
    return "#A" + std::to_string(n) + "@GW\r\nGde.a\r\nIm" + std::to_string(n) + "@x\r\n" +
           (parent < 0 ? "" : "Rm" + std::to_string(parent) + "@x\r\n") + ":text\r\n";
}

TEST_F(AnyOrder, ANightTakenOverIsThreadedAsOne)
{
    // A killed run left its marker, the backup and its record, the gateway
    // has written a new outfile since: the backup's replies find parents in the
    // new outfile, as in a night that was never interrupted.
    const std::string backup = message(1, 5) + message(2, -1) + message(3, 2);
    const std::string outfile = message(4, 1) + message(5, -1) + message(6, 7) + message(7, -1);
    NightDir taken_over, whole;
    prepare(taken_over, {}, outfile);
    killed_after_the_move(taken_over, backup);
    write_outfile(taken_over, outfile, 1700000000);
    prepare(whole, {}, backup + outfile);
    ASSERT_EQ(fendlow(taken_over, {"-A"}).status, 0) << log(taken_over);
    ASSERT_EQ(fendlow(whole, {"-A"}).status, 0) << log(whole);
    const std::string threaded = read_file(taken_over / "outfile.txt");
    EXPECT_EQ(threaded, read_file(whole / "outfile.txt"));
    EXPECT_NE(threaded.find("Rm5@x\r\n-A5@GW\r\n"), std::string::npos) << threaded;
    EXPECT_NE(threaded.find("Rm7@x\r\n-A7@GW\r\n"), std::string::npos) << threaded;
    EXPECT_TRUE(read_database(taken_over / "db/fendlow.gdb") == read_database(whole / "db/fendlow.gdb"));
    EXPECT_NE(log(taken_over).find("bearbeitet werden ./outfile.fdl, ./outfile.txt\n"), std::string::npos);
    EXPECT_EQ(count_of(log(taken_over), " Usenet-MIDs und"), 7);
    EXPECT_EQ(count_of(log(taken_over), " fehlgeschlagen."), 0);
}

// How many times a run with the options fetches a record before the
// threading (killed after the nth fetch until a run is not, over a night
// without replies): the threading's first fetch is the next one.
int fetches_before_the_threading(const std::vector<std::string>& args)
{
    for (int n = 1;; ++n) {
        NightDir probe;
        write_file(probe / "outfile.txt", earlier_night());
        EXPECT_EQ(run_program(FENDLOW_BIN, args, probe.path()).status, 0);
        write_file(probe / "outfile.txt", message(1, -1));
        if (run_program(FENDLOW_BIN, args, probe.path(),
                        shim_env({"FENDLOW_SIGNAL_AFTER=gdbm_fetch:" + std::to_string(n)}))
                .status == 0)
            return n - 1;
    }
}

TEST_F(AnyOrder, WhatTheGatewayWritesWhileTheThreadingReadsIsRecordedThen)
{
    // The first pass has read the backup; the threading is at its first
    // reply (its first fetch) when the gateway appends two messages.  They
    // are recorded and threaded as without -A: the late reply finds its
    // parent before it, the early reply does not find the late parent.
    std::string first = message(1, 3) + message(2, 8000) + message(3, -1);
    for (int n = 10; n < 2000; ++n)
        first += message(n, -1);
    const std::string late = message(8000, -1) + message(8001, 10);
    const std::vector<std::string> args{"fendlow", "-d", "db", "-i", ".", "-T", "-A", "-x", "1"};
    const int before = fetches_before_the_threading(args);
    NightDir dir;
    prepare(dir, {}, first);
    StartedProgram run(FENDLOW_BIN, args, dir.path(), stop_env("gdbm_fetch", before + 1));
    ASSERT_TRUE(run.wait_stopped());
    write_file(dir / "outfile.fdl", read_file(dir / "outfile.fdl") + late);
    EXPECT_EQ(run.finish().status, 0);
    const std::string out = read_file(dir / "outfile.txt");
    EXPECT_EQ(without_lines(out, is_chain_line), without_lines(first + late, is_chain_line));
    EXPECT_NE(out.find("Rm3@x\r\n-A3@GW\r\n"), std::string::npos);
    EXPECT_NE(out.find("Rm8000@x\r\n:text"), std::string::npos);
    EXPECT_NE(out.find("Rm10@x\r\n-A10@GW\r\n"), std::string::npos);
    const Records records = read_database(dir / "db/fendlow.gdb");
    EXPECT_EQ(records.count("m8000@X"), 1u);
    EXPECT_EQ(records.count("m8001@X"), 1u);
    EXPECT_EQ(count_of(log(dir), " Usenet-MIDs und"), 1995);
    // Stored once each: by the first pass, or (what came late) by the threading.
    const std::string debug = log(dir);
    EXPECT_EQ(debug.find("ID-Dupe"), std::string::npos) << debug;
    EXPECT_NE(debug.find("Speichere MID m8001@X MausId A8001@GW"), std::string::npos);
}

TEST_F(AnyOrder, WhatTheGatewayWritesIntoAnEarlierInputOfANightTakenOverIsRecordedToo)
{
    // The threading reads more of the backup than the first pass did: from
    // there on it stores again what it reads, also the new outfile's
    // messages that the first pass recorded already; the records are those
    // of the whole night.
    std::string backup = message(1, 1500);
    for (int n = 10; n < 2000; ++n)
        backup += message(n, -1);
    const std::string late = message(8000, 9001) + message(8001, 1);
    const std::string outfile = message(9000, 8000) + message(9001, -1);
    const std::vector<std::string> args{"fendlow", "-d", "db", "-i", ".", "-T", "-A"};
    const int before = fetches_before_the_threading(args);
    NightDir dir, whole;
    prepare(dir, {}, outfile);
    killed_after_the_move(dir, backup);
    write_outfile(dir, outfile, 1700000000);
    // The run settles the killed night first: it reads the version record
    // of the snapshot it puts back, one fetch more.
    StartedProgram run(FENDLOW_BIN, args, dir.path(), stop_env("gdbm_fetch", before + 2));
    ASSERT_TRUE(run.wait_stopped());
    write_file(dir / "outfile.fdl", read_file(dir / "outfile.fdl") + late);
    EXPECT_EQ(run.finish().status, 0);
    prepare(whole, {}, backup + late + outfile);
    ASSERT_EQ(fendlow(whole, {}).status, 0);

    EXPECT_TRUE(read_database(dir / "db/fendlow.gdb") == read_database(whole / "db/fendlow.gdb"));
    const std::string out = read_file(dir / "outfile.txt");
    EXPECT_EQ(without_lines(out, is_chain_line), without_lines(backup + late + outfile, is_chain_line));
    EXPECT_NE(out.find("Rm1500@x\r\n-A1500@GW\r\n"), std::string::npos);
    // The late reply finds the parent that the first pass recorded; the
    // reply behind it finds the late message, which stands before it.
    EXPECT_NE(out.find("Rm9001@x\r\n-A9001@GW\r\n"), std::string::npos);
    EXPECT_NE(out.find("Rm8000@x\r\n-A8000@GW\r\n"), std::string::npos);
    EXPECT_EQ(count_of(log(dir), " Usenet-MIDs und"), 1995);
}

TEST_F(AnyOrder, AFailureOrASignalDuringTheThreadingPutsTheFirstPassRecordsBack)
{
    // Every third message a reply to the one after it.
    std::string tonight;
    for (int n = 0; n < 400; ++n)
        tonight += message(n, n % 3 == 0 ? n + 1 : -1);
    const std::vector<std::string> args{"fendlow", "-d", "db", "-i", ".", "-T", "-f", "-A"};
    const int last_reply = fetches_before_the_threading(args) + 134;
    for (const bool signal : {false, true}) {
        SCOPED_TRACE(signal ? "SIGTERM" : "write error");
        NightDir dir;
        prepare(dir, {"-f"}, tonight);
        const Records id_before = read_database(dir / "db/fendlow.gdb");
        const Records crc_before = read_database(dir / "db/skellan.gdb");
        ProgramResult result;
        if (signal) {
            StartedProgram run(FENDLOW_BIN, args, dir.path(), stop_env("gdbm_fetch", last_reply));
            ASSERT_TRUE(run.wait_stopped());
            run.send(SIGTERM);
            result = run.finish();
        } else {
            result = fendlow(dir, {"-f", "-A", "-B", "1"}, fault_env("write:outfile.txt.tmp:3000"));
        }
        EXPECT_EQ(result.status, 2);
        const char* reason =
            signal ? "\nAbbruch durch das Signal SIGTERM\n" : "\nFehler beim Schlie\x9e" "en des Outfiles\n";
        EXPECT_NE(log(dir).find(reason), std::string::npos) << log(dir);
        EXPECT_TRUE(read_database(dir / "db/fendlow.gdb") == id_before);
        EXPECT_TRUE(read_database(dir / "db/skellan.gdb") == crc_before);
        EXPECT_EQ(read_file(dir / "outfile.txt"), tonight);
        EXPECT_FALSE(file_exists(dir / "db/fendlow.gdb.snap"));
        EXPECT_FALSE(file_exists(dir / "db/skellan.gdb.snap"));
    }
}

}  // namespace
}  // namespace fendlow::test
