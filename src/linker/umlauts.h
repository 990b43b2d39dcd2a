// SPDX-License-Identifier: GPL-3.0-or-later
// The umlaut setting of extern.cfg and the conversion of chain IDs.
//
// The setting is a line "Umlaute:=" (also "UMLAUTE:=" or "umlaute:=") in
// front of the line's first ';', blanks anywhere ignored.  Behind the '='
// stand an opening character, the value and a closing character:
//   Umlaute:="aouAOUs";   seven table characters: the 4th to 6th replace
//                         the upper-case umlauts of a Maus ID, the bytes
//                         0x8E, 0x99 and 0x9A (A, O and U umlaut);
//   Umlaute:="";          no table: those three become Ae, Oe and Ue.
// Any other value changes nothing; of several valid lines the last decides.
#pragma once

#include <string>
#include <string_view>

namespace fendlow::linker {

enum class UmlautMode { none, table, two_letter };

struct UmlautSetting {
    UmlautMode mode = UmlautMode::none;
    std::string table;  // seven characters; the 4th to 6th replace 0x8E, 0x99, 0x9A
};

// Applies one line of extern.cfg to the setting.
void apply_umlaut_line(std::string_view line, UmlautSetting& setting);

// Reads the setting from the file at path; mode none when the file cannot
// be opened (logged, and with screen output shown) or holds no valid line.
UmlautSetting read_umlaut_setting(const std::string& path, bool screen);

// Converts the upper-case umlauts of a Maus ID as the setting says.
void convert_umlauts(std::string& id, const UmlautSetting& setting);

}  // namespace fendlow::linker
