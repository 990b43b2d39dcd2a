// SPDX-License-Identifier: GPL-3.0-or-later
// The names of the linker's files, derived once from the -d and -i texts.
#pragma once

#include <cstdint>
#include <string>

#include "linker/settings.h"

namespace fendlow::linker {

struct FileNames {
    std::string id_database;
    std::string crc_database;
    std::string group_file;
    std::string run_log;
    std::string outfile;
    std::string backup;  // equals outfile with -n
    // The new outfile is written under this name beside the outfile and
    // renamed over it once it is complete.
    std::string new_outfile;
    // Modification time of the outfile before the run moved it, for -T.
    std::uint32_t outfile_mtime = 0;
};

// The further inputs of a night that an interrupted run left unfinished
// while the gateway wrote a new outfile: the backup's name with ".1",
// ".2" ... behind it, read after the backup in that order.
std::string further_input(const FileNames& names, int n);

// The backup of an outfile named by a file path: its extension (behind the
// last '.' of the last path component) replaced by ".fdl", or ".fdl"
// appended when it has none.
std::string backup_name(const std::string& outfile);

FileNames derive_file_names(const Settings& settings);

}  // namespace fendlow::linker
