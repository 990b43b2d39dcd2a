// SPDX-License-Identifier: GPL-3.0-or-later
#include "linker/group_filter.h"

#include "common/runlog.h"
#include "linker/config_lines.h"
#include "linker/pattern_limits.h"
#include "linker/upper_case.h"

namespace fendlow::linker {

namespace {

bool is_comment(std::string_view line)
{
    // The test for an empty line comes first because front() needs at least one character.
    return line.empty() || line.front() == '#' || line.front() == ';';
}

// The text of one pattern made of up to eight lines, before upper-casing.
std::string join_group_lines(const std::vector<std::string>& lines)
{
    std::string text = "^((";
    for (const auto& line : lines) {
        text += line;
        text += ")|(";
    }
    text.resize(text.size() - 2);  // the last "|("
    text += ")$";
    return text;
}

}  // namespace

void GroupFilter::RegexFree::operator()(regex_t* pattern) const
{
    // regfree releases what regcomp allocated inside the pattern, not the regex_t itself, so both
    // steps are needed in this order.
    regfree(pattern);
    delete pattern;
}

void GroupFilter::read_group_file(const std::string& path)
{
    if (mode_ == GroupFilterMode::none)
        return;
    const auto lines = read_config_lines(path);
    if (!lines) {
        note("Fehler beim \x99" "ffnen der Gruppendatei\n");
        mode_ = GroupFilterMode::none;
        return;
    }
    std::vector<std::string> pattern_lines;
    bool reading = true;
    for (const auto& line : *lines) {
        if (is_comment(line))
            continue;
        pattern_lines.push_back(line);
        if (pattern_lines.size() == group_lines_per_pattern) {
            reading = add_pattern(pattern_lines);
            pattern_lines.clear();
            if (!reading)
                break;
        }
    }
    if (reading && !pattern_lines.empty())
        add_pattern(pattern_lines);
    if (patterns_.empty())
        mode_ = GroupFilterMode::none;
}

bool GroupFilter::add_pattern(const std::vector<std::string>& lines)
{
    std::string text = join_group_lines(lines);
    upper_case_ascii(text);
    if (debug_level != 0)
        note("Pattern: " + text + "\n");
    Pattern pattern(new regex_t{}, RegexFree{});
    int code = pattern_shape_error(text);
    if (code == 0)
        code = regcomp(pattern.get(), text.c_str(), REG_EXTENDED | REG_NOSUB);
    const bool compiled = code == 0;
    if (compiled) {
        patterns_.push_back(std::move(pattern));
    } else {
        report(code, pattern.get());
        delete pattern.release();  // a pattern that failed to compile holds nothing to free
    }
    // A pattern that failed to compile counts toward the limit all the same.
    const std::size_t counted = patterns_.size() + (compiled ? 0 : 1);
    if (counted == max_group_patterns) {
        note("Zu viele Gruppen in SKELLAN.GRP\n");
        return false;
    }
    return compiled;
}

void GroupFilter::report(int code, const regex_t* pattern)
{
    char text[256];
    regerror(code, pattern, text, sizeof text);
    regex_error_hook(text);
}

bool GroupFilter::group_accepted(std::string_view group)
{
    // A message without a group is accepted in every mode.
    if (mode_ == GroupFilterMode::none || group.empty())
        return true;
    // regexec needs a null-terminated string, which a view does not promise.
    const std::string name(group);
    bool matched = false;
    for (const auto& pattern : patterns_) {
        const int code = regexec(pattern.get(), name.c_str(), 0, nullptr, 0);
        if (code == 0) {
            matched = true;
            break;
        }
        if (code != REG_NOMATCH) {
            // Sets the mode to none, which the switch below then sees; later calls accept every
            // group at the top.
            report(code, pattern.get());
            break;
        }
    }
    // A matching error has turned the filter off: that group is refused.
    switch (mode_) {
    case GroupFilterMode::include:
        return matched;
    case GroupFilterMode::exclude:
        return !matched;
    case GroupFilterMode::none:
        break;
    }
    return false;
}

void GroupFilter::regex_error_hook(const char* message)
{
    note(std::string("Regular Expression Fehler ") + message + "\n");
    mode_ = GroupFilterMode::none;
}

void GroupFilter::note(std::string_view line)
{
    if (holding_)
        held_ += line;
    else
        log_write(line);
}

void GroupFilter::write_held_lines()
{
    holding_ = false;
    log_write(held_);
    held_.clear();
}

}  // namespace fendlow::linker
