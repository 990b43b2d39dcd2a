#include "linker/group_filter.h"

namespace fendlow {

GroupFilter::~GroupFilter()
{
    for (auto& pattern : patterns_)
        regfree(&pattern);
}

void GroupFilter::read_group_file(const std::string&) {}

bool GroupFilter::group_accepted(std::string_view)
{
    return true;
}

void GroupFilter::regex_error_hook(const char*) {}

}  // namespace fendlow
