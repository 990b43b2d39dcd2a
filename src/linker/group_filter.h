// SPDX-License-Identifier: GPL-3.0-or-later
// The group filter of the CRC database: with -F i only the groups that a
// line of skellan.grp matches get CRC records, with -F e only the others.
//
// The file holds one extended regular expression per line; empty lines and
// lines beginning with '#' or ';' are comments.  Eight lines at a time are
// joined into one anchored pattern ^((L1)|(L2)|...)$, upper-cased like the
// group names, so that matching ignores the case of ASCII letters.  At most
// 13 patterns are used.  Once the file proves unusable the filter is off for
// the rest of the run and every group is accepted.
#pragma once

#include <regex.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace fendlow::linker {

// -F i, -F e, or neither.
enum class GroupFilterMode { none, include, exclude };

inline constexpr std::size_t group_lines_per_pattern = 8;
inline constexpr std::size_t max_group_patterns = 13;

class GroupFilter {
public:
    explicit GroupFilter(GroupFilterMode mode) : mode_(mode) {}
    GroupFilter(const GroupFilter&) = delete;
    GroupFilter& operator=(const GroupFilter&) = delete;

    GroupFilterMode mode() const { return mode_; }

    // Reads the group file into the pattern list; does nothing in mode none.
    void read_group_file(const std::string& path);

    // The run reads the group file before it changes anything, but its
    // lines (a pattern, a failed open or compile, the limit) belong in the
    // log after the databases' buffers: from here on they are held until
    // write_held_lines() puts them there.
    void hold_log_lines() { holding_ = true; }
    void write_held_lines();

    // Whether a message of the group gets a CRC record.
    bool group_accepted(std::string_view group);

    // An error of the regular-expression layer: logged, and the filter is off.
    void regex_error_hook(const char* message);

private:
    struct RegexFree {
        void operator()(regex_t* pattern) const;
    };
    using Pattern = std::unique_ptr<regex_t, RegexFree>;

    // Compiles the lines into the next pattern; false when reading stops.
    bool add_pattern(const std::vector<std::string>& lines);
    void report(int code, const regex_t* pattern);
    // A line into the log, or held.
    void note(std::string_view line);

    GroupFilterMode mode_;
    std::vector<Pattern> patterns_;
    bool holding_ = false;
    std::string held_;
};

}  // namespace fendlow::linker
