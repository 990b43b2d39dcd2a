// SPDX-License-Identifier: GPL-3.0-or-later
// The extern.cfg reader and convert_umlauts over arbitrary settings and
// Maus IDs: a table keeps the length, the two-letter mode adds one letter
// per upper-case umlaut and leaves none of them behind.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "linker/config_lines.h"
#include "linker/umlauts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace fendlow;
    using namespace fendlow::linker;
    // The configuration, then behind a 0xFF byte the Maus ID.
    const std::string input(reinterpret_cast<const char*>(data), size);
    const auto split = input.find('\xff');
    const std::string config = input.substr(0, split);
    const std::string id = split == std::string::npos ? "" : input.substr(split + 1);

    UmlautSetting setting;
    for (const auto& line : config_lines(config))
        apply_umlaut_line(line, setting);
    if (setting.mode == UmlautMode::table && setting.table.size() != 7)
        std::abort();

    std::size_t umlauts = 0;
    for (char c : id)
        if (c == '\x8e' || c == '\x99' || c == '\x9a')
            ++umlauts;
    std::string converted = id;
    convert_umlauts(converted, setting);
    switch (setting.mode) {
    case UmlautMode::none:
        if (converted != id)
            std::abort();
        break;
    case UmlautMode::table:
        if (converted.size() != id.size())
            std::abort();
        break;
    case UmlautMode::two_letter:
        if (converted.size() != id.size() + umlauts || converted.find_first_of("\x8e\x99\x9a") != std::string::npos)
            std::abort();
        break;
    }
    return 0;
}
