// SPDX-License-Identifier: GPL-3.0-or-later
// The inside of a line file, for line_file.cpp and for the tests that look
// into a file's buffer.  The program itself goes through the lf_ functions.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "linker/line_file.h"

namespace fendlow::linker {

inline constexpr int lf_stopped = 1;  // end of input, or an error; lf_error marks the error

struct LFILE {
    int fd = -1;
    std::unique_ptr<char[]> buffer;
    char* position = nullptr;  // reader: next byte to hand out; writer: next free byte
    char* end = nullptr;       // reader: end of the bytes read; writer: end of the buffer
    std::size_t size = 0;
    LineMode mode = LineMode::read;
    int flags = 0;  // lf_stopped, lf_error
    int error_number = 0;  // the errno of the first failure
    // Writer: bytes written, and how many of them the disk has been asked
    // to take already, so that lf_sync has little left to wait for.
    unsigned long long written = 0;
    unsigned long long handed_to_disk = 0;
    // Writer: the bytes from the start that are on the disk and out of the
    // page cache; reader: those read and out of the page cache.
    unsigned long long dropped = 0;
    // Reader whose pages stay in the page cache (lf_keep_pages).
    bool keep_pages = false;
    // Reader: the file offset of the buffer's first byte; and, when the
    // last line handed out met the end of the file before its LF, where
    // that line starts in the file and how many bytes it was handed out as.
    unsigned long long buffer_offset = 0;
    bool unfinished_line = false;
    unsigned long long unfinished_offset = 0;
    std::size_t unfinished_size = 0;
    // Reader that holds back a line without LF at the end of the file
    // (lf_hold_partial): its bytes so far, and where it starts.
    bool hold_partial = false;
    std::string held;
    unsigned long long held_offset = 0;
};

}  // namespace fendlow::linker
