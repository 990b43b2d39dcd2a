// SPDX-License-Identifier: GPL-3.0-or-later
// The line reader over arbitrary bytes and buffer sizes, against a simple
// model: the same lines, CR bytes removed, split at LF, an empty last piece
// dropped, whatever the size of the reader's buffer.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "linker/line_file.h"
#include "scratch_file.h"

namespace {

std::vector<std::string> model(const std::string& bytes)
{
    std::vector<std::string> lines;
    std::string line;
    bool open = false;
    for (char c : bytes) {
        if (c == '\r')
            continue;
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
            open = false;
        } else {
            line.push_back(c);
            open = true;
        }
    }
    if (open)
        lines.push_back(line);
    return lines;
}

// The lines as lf_nextline hands them out through a buffer of the size.
std::vector<std::string> lines_read(int buffer_size)
{
    using namespace fendlow::linker;
    int used = buffer_size;
    LineFile in(lf_open(scratch_path().c_str(), LineMode::read, &used));
    if (!in || used < 1024)
        std::abort();
    std::vector<std::string> lines;
    std::string spill;
    std::string_view line;
    while (lf_nextline(in.get(), spill, line))
        lines.emplace_back(line);
    if (lf_failed(in.get()))
        std::abort();
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace fendlow::linker;
    if (size < 3)
        return 0;
    const int buffer_size = (data[0] | (data[1] << 8)) % 5000;
    // The smallest buffer, or one of up to 64 KB: lines cross fills at
    // other places.
    const int other_size = data[2] % 64 * 1024;
    const std::string bytes(reinterpret_cast<const char*>(data) + 3, size - 3);
    {
        int fd_size = 1;
        LineFile out(lf_open(scratch_path().c_str(), LineMode::write, &fd_size));
        lf_puts(bytes, out.get());
        if (lf_close(out.release()) != 0)
            std::abort();
    }
    const std::vector<std::string> expected = model(bytes);
    if (lines_read(buffer_size) != expected || lines_read(other_size) != expected)
        std::abort();
    return 0;
}
