// SPDX-License-Identifier: GPL-3.0-or-later
// The linker's message processing over arbitrary outfiles, against real
// GDBM files: whatever the input, the scanner adds nothing but an n line and
// a chain line, and only in front of a line that completes a header.
#include <gdbm.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/runlog.h"
#include "db/records.h"
#include "linker/line_file_impl.h"
#include "linker/run.h"
#include "linker/scanner.h"

namespace {

using namespace fendlow;
using namespace fendlow::linker;

std::string make_dir()
{
    char name[] = "/tmp/fendlow-fuzz-linker-XXXXXX";
    if (::mkdtemp(name) == nullptr)
        std::abort();
    return name;
}

bool is_trigger(std::string_view line, bool chain_after_quotes)
{
    return !line.empty() && (line[0] == '#' || line[0] == ':' || (line[0] == '>' && !chain_after_quotes));
}

// Bytes the scanner wrote in front of a line: nothing, or an optional n line
// and one chain line, each with CR LF.
bool is_insertion(std::string_view added, bool n_lines)
{
    if (added.empty())
        return true;
    if (n_lines) {
        if (added.size() < 4 || added[0] != 'n' || (added[1] != 'r' && added[1] != 'c' && added[1] != 'm') ||
            added.substr(2, 2) != "\r\n")
            return false;
        added.remove_prefix(4);
    }
    if (added.size() < 3 || added[0] != '-' || added.substr(added.size() - 2) != "\r\n")
        return false;
    const std::string_view id = added.substr(1, added.size() - 3);
    return id.find_first_of("\r\n") == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string dir = make_dir();
    static FILE* null = std::fopen("/dev/null", "w");
    if (size == 0)
        return 0;
    run_log = null;
    const std::uint8_t flags = data[0];
    debug_level = (flags & 0x40) != 0 ? 3 : 0;

    Settings settings;
    settings.chain_after_quotes = (flags & 1) != 0;
    settings.n_lines = (flags & 2) != 0;
    settings.infile_mode = (flags & 4) != 0;
    settings.no_db_update = (flags & 0x10) != 0;
    settings.no_outfile = !settings.no_db_update && (flags & 0x20) != 0;

    // The databases are changed without a snapshot: the record only names
    // them.
    RunRecord record;
    Run run(settings, record);
    run.records.stamp = 780000000;
    run.id_change =
        DatabaseChange(GdbmFile::open(dir + "/fendlow.gdb", GDBM_NEWDB), dir + "/fendlow.gdb", dir + "/fendlow.gdb", record);
    if (!run.id_change.is_open())
        std::abort();
    if ((flags & 8) != 0) {
        run.crc_change = DatabaseChange(GdbmFile::open(dir + "/skellan.gdb", GDBM_NEWDB), dir + "/skellan.gdb",
                                        dir + "/skellan.gdb", record);
        if (!run.crc_change.is_open())
            std::abort();
    }
    if ((flags & 0x80) != 0) {
        run.umlauts.mode = (flags & 1) != 0 ? UmlautMode::two_letter : UmlautMode::table;
        run.umlauts.table = "0123456";
    }

    // A writer whose buffer takes everything, so that what each call wrote
    // can be seen in it.
    int buffer_size = static_cast<int>(4 * size + 65536);
    LineFile writer(lf_open((dir + "/outfile.txt").c_str(), LineMode::write, &buffer_size));
    if (!writer)
        std::abort();
    if (!settings.no_outfile)
        run.writer = &writer;

    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::size_t start = 0;
    while (start < input.size()) {
        std::size_t end = input.find('\n', start);
        if (end == std::string::npos)
            end = input.size();
        std::string line = input.substr(start, end - start);
        std::erase(line, '\r');
        start = end + 1;

        const char* before = writer->position;
        scan_line(run, line);
        const std::string_view added(before, static_cast<std::size_t>(writer->position - before));
        if (!added.empty() && (settings.no_outfile || !is_trigger(line, settings.chain_after_quotes)))
            std::abort();
        if (!is_insertion(added, settings.n_lines))
            std::abort();
        if (!settings.no_outfile)
            lf_putline(line, writer.get());
    }
    run.writer = nullptr;
    if (lf_close(writer.release()) != 0)
        std::abort();

    // The version record is never touched by a message.
    const auto version = run.id_db().fetch(version_key);
    if (version)
        std::abort();  // a new database without its record: nothing may have written one
    return 0;
}
