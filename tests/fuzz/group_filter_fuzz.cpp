// SPDX-License-Identifier: GPL-3.0-or-later
// The group file reader and group_accepted over arbitrary group files and
// group names: no crash, no overflow, and the answers the filter promises
// for an empty group and for a filter that is off.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/runlog.h"
#include "scratch_file.h"
#include "linker/group_filter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace fendlow;
    using namespace fendlow::linker;
    static FILE* null = std::fopen("/dev/null", "w");
    if (size == 0)
        return 0;
    run_log = null;
    debug_level = data[0] & 1;
    const GroupFilterMode mode = (data[0] & 2) != 0 ? GroupFilterMode::include : GroupFilterMode::exclude;

    // The group file, then behind a 0xFF byte the group names, one per line.
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const auto split = input.find('\xff');
    const std::string file = input.substr(0, split);
    const std::string groups = split == std::string::npos ? "" : input.substr(split + 1);
    {
        FILE* out = std::fopen(scratch_path().c_str(), "wb");
        std::fwrite(file.data(), 1, file.size(), out);
        std::fclose(out);
    }

    GroupFilter filter(mode);
    filter.read_group_file(scratch_path());
    if (!filter.group_accepted(""))
        std::abort();
    std::size_t start = 0;
    while (start <= groups.size()) {
        auto end = groups.find('\n', start);
        if (end == std::string::npos)
            end = groups.size();
        std::string group = groups.substr(start, std::min<std::size_t>(end - start, 125));
        for (char& c : group)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        const bool accepted = filter.group_accepted(group);
        if (filter.mode() == GroupFilterMode::none && !accepted)
            std::abort();
        start = end + 1;
    }
    return 0;
}
