// SPDX-License-Identifier: GPL-3.0-or-later
// fendlow-aside: the records of a snapshot set aside that its database
// lacks, listed (diff) or taken over (take).  The nightly batch runs it for
// --aside-diff FILE and --aside-take FILE, with its database directory.

#include <cstdio>
#include <string>

#include "aside/aside_records.h"
#include "common/exit_status.h"

int main(int argc, char* argv[])
{
    using namespace fendlow;
    const std::string mode = argc == 4 ? argv[1] : "";
    if (mode != "diff" && mode != "take") {
        std::fprintf(stderr, "Aufruf: fendlow-aside diff|take DATENBANKPFAD DATEI\n");
        return exit_failure_status;
    }
    std::string dir = argv[2];
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    return aside::compare_aside(dir, argv[3], mode == "take" ? aside::Mode::take : aside::Mode::diff);
}
