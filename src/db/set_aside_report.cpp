// SPDX-License-Identifier: GPL-3.0-or-later
#include "db/set_aside_report.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <utility>
#include <vector>

#include "common/runlog.h"
#include "db/file_identity.h"
#include "db/run_files.h"

namespace fendlow {

namespace {

// The number n of set_aside_name(db_file, n) that the entry of the
// database's directory is, or 0.
int aside_number(const std::string& db_file, const std::string& dir, const std::string& entry)
{
    const std::string first = set_aside_name(db_file, 1);
    const std::string path = dir + entry;
    if (path == first)
        return 1;
    if (!path.starts_with(first + ".") || path.size() > first.size() + 4)
        return 0;
    const std::string digits = path.substr(first.size() + 1);
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return std::isdigit(c) != 0; }))
        return 0;
    const int n = std::stoi(digits);
    return set_aside_name(db_file, n) == path ? n : 0;
}

}  // namespace

void log_set_aside_snapshots(const std::string& db_path)
{
    const auto real = real_file(db_path);
    if (!real)
        return;
    const std::string dir = real->substr(0, real->rfind('/') + 1);
    DIR* listing = ::opendir(dir.c_str());
    if (listing == nullptr)
        return;
    std::vector<std::pair<int, std::string>> asides;
    while (const dirent* entry = ::readdir(listing))
        if (const int n = aside_number(*real, dir, entry->d_name); n > 0)
            asides.emplace_back(n, dir + entry->d_name);
    ::closedir(listing);
    std::sort(asides.begin(), asides.end());
    const std::time_t now = std::time(nullptr);
    for (const auto& [n, path] : asides) {
        struct stat status;
        if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
            continue;
        // Set aside is when its name was given: the change of its inode.
        const long long days = std::max<long long>(0, (now - status.st_ctime) / 86400);
        const unsigned long long kb = (static_cast<unsigned long long>(status.st_size) + 1023) / 1024;
        if (days == 0)
            log_printf("\nBeiseite liegt noch %s (%llu KB, seit heute): bitte vergleichen und entfernen\n", path.c_str(),
                       kb);
        else if (days == 1)
            log_printf("\nBeiseite liegt noch %s (%llu KB, seit gestern): bitte vergleichen und entfernen\n",
                       path.c_str(), kb);
        else
            log_printf("\nBeiseite liegt noch %s (%llu KB, seit %lld Tagen): bitte vergleichen und entfernen\n",
                       path.c_str(), kb, days);
    }
}

}  // namespace fendlow
