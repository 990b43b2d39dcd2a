// SPDX-License-Identifier: GPL-3.0-or-later
// The messages of an outfile as the tests of the outfile's side count them:
// each by its Maus ID, in the order of the file.
#pragma once

#include <sstream>
#include <string>
#include <vector>

namespace fendlow::test {

// The Maus IDs of a file's messages (the "#" lines), in their order.
inline std::vector<std::string> ids_in(const std::string& text)
{
    std::vector<std::string> ids;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line[0] == '#')
            ids.push_back(line.substr(1, line.find('\r') - 1));
    return ids;
}

}  // namespace fendlow::test
