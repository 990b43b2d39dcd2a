// SPDX-License-Identifier: GPL-3.0-or-later
#include "linker/config_lines.h"

#include <fstream>
#include <iterator>

namespace fendlow::linker {

namespace {

// Splits a configuration file, read whole as binary, into strings: config_lines cuts at line
// feeds, and add_pieces cuts each line to size, 600 characters giving 254, 254 and 92. Its loop
// body runs once even for an empty line, so blank lines stay in the result.
void add_pieces(std::vector<std::string>& lines, std::string_view line)
{
    do {
        const std::string_view piece = line.substr(0, config_piece_size);
        lines.emplace_back(piece.substr(0, piece.find('\0')));
        line.remove_prefix(piece.size());
    } while (!line.empty());
}

}  // namespace

std::vector<std::string> config_lines(std::string_view bytes)
{
    std::vector<std::string> lines;
    while (!bytes.empty()) {
        const auto feed = bytes.find('\n');
        std::string_view line = bytes.substr(0, feed);
        // Without a line feed, npos + 1 would wrap to 0, nothing would be removed and the loop
        // would not end.
        bytes.remove_prefix(feed == std::string_view::npos ? bytes.size() : feed + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        add_pieces(lines, line);
    }
    return lines;
}

std::optional<std::vector<std::string>> read_config_lines(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    return config_lines(bytes);
}

}  // namespace fendlow::linker
