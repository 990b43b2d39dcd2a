// SPDX-License-Identifier: GPL-3.0-or-later
#include "linker/file_naming.h"

#include <gtest/gtest.h>

namespace fendlow::linker {
namespace {

TEST(BackupName, ReplacesTheExtensionOfTheLastPathComponent)
{
    const struct {
        const char* outfile;
        const char* backup;
    } cases[] = {
        {"C:\\NEWS\\OUT.TXT", "C:\\NEWS\\OUT.fdl"},
        {"news/out.txt", "news/out.fdl"},
        {"news/out", "news/out.fdl"},
        {"news.d/out", "news.d/out.fdl"},
        {"C:\\NEWS.D\\OUT", "C:\\NEWS.D\\OUT.fdl"},
        {"a.b/c\\d.e.f", "a.b/c\\d.e.fdl"},
        {"out.", "out.fdl"},
        {".profile", ".fdl"},
        {"OUT.FDL", "OUT.fdl"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(backup_name(c.outfile), c.backup) << "for " << c.outfile;
}

}  // namespace
}  // namespace fendlow::linker
