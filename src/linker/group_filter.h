// The group filter of the CRC database: with -F i only the groups that a
// line of skellan.grp matches get CRC records, with -F e only the others.
#pragma once

#include <regex.h>

#include <string>
#include <string_view>
#include <vector>

#include "linker/settings.h"

namespace fendlow {

class GroupFilter {
public:
    explicit GroupFilter(GroupFilterMode mode) : mode_(mode) {}
    GroupFilter(const GroupFilter&) = delete;
    GroupFilter& operator=(const GroupFilter&) = delete;
    ~GroupFilter();

    GroupFilterMode mode() const { return mode_; }

    // Reads the group file into the pattern list; does nothing in mode none.
    void read_group_file(const std::string& path);

    // Whether a message of the group gets a CRC record.
    bool group_accepted(std::string_view group);

    // An error of the regular-expression layer: logged, and the filter is off.
    void regex_error_hook(const char* message);

private:
    GroupFilterMode mode_;
    std::vector<regex_t> patterns_;
};

}  // namespace fendlow
