// The umlaut setting of extern.cfg and the conversion of chain IDs.
#pragma once

#include <string>

namespace fendlow {

enum class UmlautMode { none, table, two_letter };

struct UmlautSetting {
    UmlautMode mode = UmlautMode::none;
    std::string table;  // seven characters; the 4th to 6th replace Ä, Ö, Ü
};

// Reads the setting from the file at path; mode none when the file cannot
// be opened (logged, and with screen output shown) or holds no valid line.
UmlautSetting read_umlaut_setting(const std::string& path, bool screen);

// Converts the upper-case umlauts of a Maus ID as the setting says.
void convert_umlauts(std::string& id, const UmlautSetting& setting);

}  // namespace fendlow
