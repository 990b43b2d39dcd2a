// SPDX-License-Identifier: GPL-3.0-or-later
#include "linker/file_naming.h"

#include <sys/stat.h>

#include "common/paths.h"
#include "db/records.h"

namespace fendlow::linker {

std::string backup_name(const std::string& outfile)
{
    // Both kinds of slash end a directory, so that a dot in a directory name is not taken for an
    // extension: out.txt gives out.fdl, but a.b/out gives a.b/out.fdl.
    const auto separator = outfile.find_last_of("\\/");
    const auto component = separator == std::string::npos ? 0 : separator + 1;
    const auto dot = outfile.rfind('.');
    std::string backup = outfile;
    if (dot != std::string::npos && dot >= component)
        backup.resize(dot);
    backup += ".fdl";
    return backup;
}

std::string further_input(const FileNames& names, int n)
{
    return names.backup + "." + std::to_string(n);
}

namespace {

// An outfile named by a file path may be missing because an interrupted
// run moved it to its backup: its new outfile beside it tells.
bool names_file(const std::string& path, struct stat& status)
{
    // Whatever exists decides at once: a directory answers false here, and the marker is not
    // looked at.
    if (::stat(path.c_str(), &status) == 0)
        return S_ISREG(status.st_mode);
    struct stat marker;
    if (::stat((path + ".tmp").c_str(), &marker) != 0 || !S_ISREG(marker.st_mode))
        return false;
    // Only the time is filled in, the one field that derive_file_names reads.
    status.st_mtime = 0;
    return true;
}

}  // namespace

FileNames derive_file_names(const Settings& settings)
{
    FileNames names;
    // The names are appended directly, so the directory text has to bring its own trailing
    // separator.
    const std::string& dir = settings.database_dir;
    names.id_database = dir + std::string(id_db_name);
    names.crc_database = dir + std::string(crc_db_name);
    names.group_file = dir + "skellan.grp";
    names.run_log = dir + log_name;

    struct stat status;
    if (names_file(settings.outfile_arg, status)) {
        names.outfile = settings.outfile_arg;
        names.backup = backup_name(names.outfile);
    } else {
        std::string outdir = settings.outfile_arg;
        append_backslash(outdir);
        names.outfile = outdir + "outfile.txt";
        names.backup = outdir + "outfile.fdl";
        // The earlier call left the status of another path or none, so it is fetched anew; a
        // missing outfile counts as time 0.
        if (::stat(names.outfile.c_str(), &status) != 0)
            status.st_mtime = 0;
    }
    names.outfile_mtime = static_cast<std::uint32_t>(status.st_mtime);
    names.new_outfile = names.outfile + ".tmp";
    // Has to follow both branches, since each of them sets a backup name.
    if (settings.no_outfile)
        names.backup = names.outfile;
    return names;
}

}  // namespace fendlow::linker
