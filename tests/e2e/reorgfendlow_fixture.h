// SPDX-License-Identifier: GPL-3.0-or-later
// What the end-to-end runs of reorgfendlow share: the night's directory
// (support/night.h), stamps relative to the clock, the run itself and the
// log it is expected to write.
#pragma once

#include <gdbm.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "db/records.h"
#include "support/night.h"
#include "support/programs.h"
#include "support/test_support.h"

namespace fendlow::test {

inline constexpr std::int64_t one_day = 86400;
inline constexpr std::int64_t one_hour = 3600;

inline std::int64_t clock_now()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

inline std::uint32_t today()
{
    return static_cast<std::uint32_t>(clock_now() / one_day);
}

// A record stamped at the given second.
inline std::string stamped(std::int64_t stamp, std::string_view id_text = "A1@GW1")
{
    return make_value(static_cast<std::uint32_t>(stamp), id_text);
}

inline const std::string reorg_banner_text = reorgfendlow_program.banner;

// The log's head up to the ID database's caption.
inline std::string log_head(const std::string& dir = "db/", const std::string& limits = "14 und 14",
                            const std::string& period_line = "")
{
    return reorg_banner_text + "\n\nStartzeit: <time>\n\n" + gdbm_version + "\n\nDatabasepfad: " + dir +
           "\nZeitlimits: " + limits + " Tage\n" + period_line + "\nDatenbank Fendlow:\n\n";
}

inline const std::string crc_caption = "\n\nDatenbank Skellan:\n\n";
inline const std::string log_end = "\nEndzeit: <time>\n\n";

inline std::string reorg_figures(int retained, int removed)
{
    char text[96];
    std::snprintf(text, sizeof text, "%8d Eintr\x84ge erhalten\n%8d Eintr\x84ge gel\x94scht\n", retained, removed);
    return text;
}

// A run is called by the program's path, which the usage text repeats.
class ReorgRun : public Night {
protected:
    std::string db(const std::string& name) const { return dir.db(name); }

    ProgramResult run(std::vector<std::string> args, const std::vector<std::string>& env = {}) const
    {
        args.insert(args.begin(), REORGFENDLOW_BIN);
        return run_program(REORGFENDLOW_BIN, args, dir.path(), env);
    }

    std::string log() const { return log_text(reorgfendlow_program); }
};

}  // namespace fendlow::test
