// SPDX-License-Identifier: GPL-3.0-or-later
#include "linker/backup_growth.h"

#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace fendlow::linker {

// Drains the reader's descriptor from its current position to the end of the file, reusing the
// reader's buffer as scratch space, which overwrites what it held. When lf_puts fails, the result
// counts only the chunks before it.
long copy_backup_growth(LFILE* reader, LFILE* writer)
{
    long copied = 0;
    for (;;) {
        const ssize_t got = ::read(reader->fd, reader->buffer.get(), reader->size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return got < 0 ? -1 : copied;
        if (lf_puts(std::string_view(reader->buffer.get(), static_cast<std::size_t>(got)), writer) < 0)
            return copied;
        copied += static_cast<long>(got);
    }
}

}  // namespace fendlow::linker
