// SPDX-License-Identifier: GPL-3.0-or-later
// The line reader over arbitrary bytes and buffer sizes, against a simple
// model: the same lines, CR bytes removed, split at LF, an empty last piece
// dropped.  lf_gets with its bounded buffer gives the same bytes in pieces.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace fendlow;
    using namespace fendlow::linker;
    if (size < 3)
        return 0;
    const int buffer_size = (data[0] | (data[1] << 8)) % 5000;
    const int piece = data[2] % 64 + 2;
    const std::string bytes(reinterpret_cast<const char*>(data) + 3, size - 3);
    {
        int fd_size = 1;
        LineFile out(lf_open(scratch_path().c_str(), 1, &fd_size));
        lf_puts(bytes, out.get());
        if (lf_close(out.release()) != 0)
            std::abort();
    }
    const std::vector<std::string> expected = model(bytes);

    int used = buffer_size;
    LineFile in(lf_open(scratch_path().c_str(), 0, &used));
    if (!in || used < 1024)
        std::abort();
    std::string line;
    std::size_t count = 0;
    while (lf_getline(in.get(), line)) {
        if (count >= expected.size() || line != expected[count])
            std::abort();
        ++count;
    }
    if (count != expected.size())
        std::abort();

    // In pieces: joined again, the same text (pieces never hold a CR or LF).
    used = buffer_size;
    LineFile pieces(lf_open(scratch_path().c_str(), 0, &used));
    std::vector<char> buf(static_cast<std::size_t>(piece));
    std::string joined, flat;
    while (lf_gets(buf.data(), piece, pieces.get()) != nullptr) {
        const std::string got(buf.data());
        if (got.find_first_of("\r\n") != std::string::npos || got.size() > static_cast<std::size_t>(piece - 1))
            std::abort();
        joined += got;
    }
    for (const auto& l : expected)
        flat += l.substr(0, l.find('\0'));
    // Pieces are C strings: a 0 byte ends what a piece shows of its line.
    if (bytes.find('\0') == std::string::npos && joined != flat)
        std::abort();
    return 0;
}
