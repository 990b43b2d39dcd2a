// SPDX-License-Identifier: GPL-3.0-or-later
// The outfile's own buffered file layer: one large buffer per file, no line
// end translation by the platform, CR dropped on reading, CR LF added on
// writing, and an error flag that survives until the close.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace fendlow::linker {

struct LFILE {
    int fd = -1;
    std::unique_ptr<char[]> buffer;
    char* position = nullptr;  // reader: next byte to hand out; writer: next free byte
    char* end = nullptr;       // reader: end of the bytes read; writer: end of the buffer
    std::size_t size = 0;
    int mode = 0;   // 0 reader, 1 writer
    int flags = 0;  // lf_stopped, lf_error
    // Writer: bytes written, and how many of them the disk has been asked
    // to take already, so that lf_sync has little left to wait for.
    unsigned long long written = 0;
    unsigned long long handed_to_disk = 0;
};

inline constexpr int lf_stopped = 1;  // end of input, or an error
inline constexpr int lf_error = 2;

// mode 0 opens an existing file for reading, 1 creates or truncates one for
// writing (0666).  size: requested buffer size in bytes (32768 when none is
// given); a size below 1024, compared unsigned, becomes 1024, and 1024 is
// also the fall-back when the buffer cannot be had.  The size used comes
// back through the pointer.
LFILE* lf_open(const char* path, int mode, int* size = nullptr);

// One line into buf (n bytes): CR dropped, LF ends the line, at most n - 1
// bytes, the rest of a longer line comes with the next call.  nullptr at the
// end of the input.
char* lf_gets(char* buf, int n, LFILE* file);

// One whole line, of any length and with any bytes but CR and LF, into
// line.  false at the end of the input or after a read error (flag lf_error).
bool lf_getline(LFILE* file, std::string& line);

// The same line without a copy: line views the reader's buffer when the
// line stands there whole and has no CR but the one before its LF, else
// the line is put together in spill.  The view holds until the next call.
bool lf_nextline(LFILE* file, std::string& spill, std::string_view& line);

// The text without a line end; the bytes taken, or -1.
long lf_puts(std::string_view text, LFILE* file);
// The text and CR LF; the bytes of the text, or -1.
long lf_putline(std::string_view text, LFILE* file);

// Writes what the buffer holds and waits until the file is on the disk;
// false (and the error flag set) when that failed.
bool lf_sync(LFILE* file);

// 0 when every write and the close went well, else nonzero.
int lf_close(LFILE* file);

// Closes a line file that its owner did not close on purpose.
struct LineFileCloser {
    void operator()(LFILE* file) const { lf_close(file); }
};
using LineFile = std::unique_ptr<LFILE, LineFileCloser>;

}  // namespace fendlow::linker
