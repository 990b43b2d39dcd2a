// SPDX-License-Identifier: GPL-3.0-or-later
#include "convert/database_pass.h"

#include <cstdio>

#include "common/runlog.h"
#include "convert/convert_records.h"

namespace fendlow::convert {

namespace {

// Joins directory and file name as they are, so the directory must already end in its separator or
// be empty. The same path serves the conversion and the test for presence.
std::string path_of(const DatabasePass& pass, const std::string& directory)
{
    return directory + std::string(pass.file_name);
}

}  // namespace

void convert_database(const DatabasePass& pass, const std::string& directory)
{
    screen_printf("%s", pass.screen_caption);
    log_printf("%s", pass.log_caption);
    if (convert_records(path_of(pass, directory), pass.version))
        screen_printf("\bFertig!\n");
    else
        screen_printf("\bFEHLER! Bitte im Logfile nachschauen!\n");
}

// Opening the file decides, so one that exists but cannot be read counts as absent.
bool database_present(const DatabasePass& pass, const std::string& directory)
{
    std::FILE* file = std::fopen(path_of(pass, directory).c_str(), "rb");
    if (file == nullptr)
        return false;
    std::fclose(file);
    return true;
}

}  // namespace fendlow::convert
