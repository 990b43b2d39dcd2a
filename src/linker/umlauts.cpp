// SPDX-License-Identifier: GPL-3.0-or-later
#include "linker/umlauts.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/runlog.h"
#include "linker/config_lines.h"

namespace fendlow::linker {

namespace {

// Turns the lines of a configuration file into one UmlautSetting and rewrites the upper-case
// umlaut bytes of an ID by it. read_umlaut_setting passes each line in file order through
// apply_umlaut_line, which changes the setting only for a valid value. convert_umlauts then works
// in place by the mode, so a default setting leaves the ID as it is.
constexpr char upper_a_umlaut = '\x8E';
constexpr char upper_o_umlaut = '\x99';
constexpr char upper_u_umlaut = '\x9A';

constexpr std::size_t table_value_size = 8;  // seven table characters and the closing one
constexpr std::size_t two_letter_value_size = 1;

// The part of a line in front of its first ';', without blanks.
std::string useful_part(std::string_view line)
{
    std::string part;
    for (const char c : line.substr(0, line.find(';')))
        if (c != ' ')
            part.push_back(c);
    return part;
}

bool is_setting_line(std::string_view part)
{
    for (const std::string_view key : {"Umlaute:=", "UMLAUTE:=", "umlaute:="})
        if (part.find(key) != std::string_view::npos)
            return true;
    return false;
}

// Which table character replaces a byte (3, 4, 5 counted from 0), or npos.
std::size_t table_index(char c)
{
    switch (c) {
    case upper_a_umlaut:
        return 3;
    case upper_o_umlaut:
        return 4;
    case upper_u_umlaut:
        return 5;
    default:
        return std::string::npos;
    }
}

// Builds a new string because each replaced byte becomes two: 0x8E followed by "rger" grows from 5
// bytes to the 6 of "Aerger".
void spell_out(std::string& id)
{
    std::string result;
    result.reserve(id.size() + 4);
    for (const char c : id) {
        switch (c) {
        case upper_a_umlaut:
            result += "Ae";
            break;
        case upper_o_umlaut:
            result += "Oe";
            break;
        case upper_u_umlaut:
            result += "Ue";
            break;
        default:
            result.push_back(c);
        }
    }
    id = std::move(result);
}

}  // namespace

void apply_umlaut_line(std::string_view line, UmlautSetting& setting)
{
    const std::string part = useful_part(line);
    if (!is_setting_line(part))
        return;
    // The character right behind the '=' opens the value and is skipped.
    const auto start = part.find('=') + 2;
    // A part that ends at the '=' has size 9 but start 10, and substr would throw there. A start
    // equal to the size passes and gives an empty value, which matches neither length.
    if (start > part.size())
        return;
    const std::string_view value = std::string_view(part).substr(start);
    // The length alone selects the mode: "aouAOUs" with its closing character is 8 long, while an
    // empty pair of quotes leaves just the closing one, length 1.
    if (value.size() == table_value_size) {
        setting.table.assign(value.substr(0, table_value_size - 1));
        setting.mode = UmlautMode::table;
    } else if (value.size() == two_letter_value_size) {
        setting.mode = UmlautMode::two_letter;
    }
}

UmlautSetting read_umlaut_setting(const std::string& path, bool screen)
{
    UmlautSetting setting;
    // Cleared first so that the log does not give the reason of an earlier, unrelated failure.
    errno = 0;
    const auto lines = read_config_lines(path);
    if (!lines) {
        const int error = errno;
        // The literal is split because the f's that follow are hex digits and would be read into
        // the \x99 escape.
        log_printf("Fehler beim \x99" "ffnen des extern.cfg\n");
        log_printf("Grund: %s: %s\n", path.c_str(), error != 0 ? std::strerror(error) : "nicht lesbar");
        if (screen) {
            std::fputs("Fehler beim \x99" "ffnen des extern.cfg!\n"
                       "Keine Umlautkonvertierung in Maus-IDs m\x94" "glich\n"
                       "Bitte SysOp benachrichtigen!\n\n",
                       stdout);
            std::fflush(stdout);
        }
        return setting;
    }
    for (const auto& line : *lines)
        apply_umlaut_line(line, setting);
    return setting;
}

void convert_umlauts(std::string& id, const UmlautSetting& setting)
{
    switch (setting.mode) {
    case UmlautMode::none:
        break;
    case UmlautMode::table:
        for (char& c : id) {
            const auto index = table_index(c);
            // For other bytes the index is npos, which fails this test, so they stay unchanged.
            if (index < setting.table.size())
                c = setting.table[index];
        }
        break;
    case UmlautMode::two_letter:
        spell_out(id);
        break;
    }
}

}  // namespace fendlow::linker
