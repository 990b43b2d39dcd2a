#include "linker/umlauts.h"

namespace fendlow {

UmlautSetting read_umlaut_setting(const std::string&, bool)
{
    return {};
}

void convert_umlauts(std::string&, const UmlautSetting&) {}

}  // namespace fendlow
