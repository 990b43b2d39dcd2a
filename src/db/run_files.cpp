// SPDX-License-Identifier: GPL-3.0-or-later
#include "db/run_files.h"

namespace fendlow {

// Builds each name from the path given by text alone, without asking the file system whether it
// exists; a directory must bring its separator, since none is put in.
std::string record_name(const std::string& database_dir)
{
    return database_dir + "fendlow.run";
}

std::string record_copy_name(const std::string& database_dir)
{
    return record_name(database_dir) + ".tmp";
}

std::string snapshot_name(const std::string& db_file)
{
    return db_file + ".snap";
}

std::string snapshot_copy_name(const std::string& db_file)
{
    return snapshot_name(db_file) + ".tmp";
}

std::string set_aside_name(const std::string& db_file, int n)
{
    // n = 1 gives fendlow.gdb.snap.aside, n = 2 gives fendlow.gdb.snap.aside.2.
    std::string name = snapshot_name(db_file) + ".aside";
    if (n > 1)
        name += "." + std::to_string(n);
    return name;
}

std::string new_database_name(const std::string& db_file)
{
    return db_file + ".tmp";
}

std::string replacement_name(const std::string& db_file)
{
    std::string name = db_file;
    // back() on an empty string is undefined.
    if (!name.empty())
        name.back() = 'x';
    return name;
}

std::string committed_outfile_name(const std::string& backup)
{
    return backup + ".done";
}

}  // namespace fendlow
