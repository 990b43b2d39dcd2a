// SPDX-License-Identifier: GPL-3.0-or-later
// The main of every test program.  The build names the programs under test
// on its command line (--fendlow=PATH, --reorgfendlow=PATH, --morlune=PATH);
// those words are taken out before Google Test reads the rest.
#include <gtest/gtest.h>

#include "support/test_support.h"

int main(int argc, char** argv)
{
    int kept = 1;
    for (int i = 1; i < argc; ++i)
        if (!fendlow::test::take_program_path(argv[i]))
            argv[kept++] = argv[i];
    argv[kept] = nullptr;
    argc = kept;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
