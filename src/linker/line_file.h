// SPDX-License-Identifier: GPL-3.0-or-later
// The outfile's own buffered file layer: one large buffer per file, no line
// end translation by the platform, CR dropped on reading, CR LF added on
// writing, and an error flag that survives until the close.  What a line
// file holds is its own (line_file_impl.h); everything else goes through
// the lf_ functions.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace fendlow::linker {

struct LFILE;

enum class LineMode { read, write };

// lf_close's result after a failed write.
inline constexpr int lf_error = 2;

// read opens an existing file, write creates or truncates one (0666).
// size: requested buffer size in bytes (32768 when none is given); a size
// below 1024, compared unsigned, becomes 1024, and 1024 is also the
// fall-back when the buffer cannot be had.  The size used comes back
// through the pointer.
LFILE* lf_open(const char* path, LineMode mode, int* size = nullptr);

// One whole line, of any length and with any bytes, CR bytes dropped: line
// views the reader's buffer when the line stands there whole and has no CR
// but the one before its LF, else the line is put together in spill.  The
// view holds until the next call.  false at the end of the input or after
// a read error.
bool lf_nextline(LFILE* file, std::string& spill, std::string_view& line);

// For a file that may still grow while it is read (the gateway writing on):
// with hold on, a line that meets the end of the file before its LF is not
// handed out by lf_nextline but held back, so that lf_grew can let the
// reader go on with it once more bytes have come.
void lf_hold_partial(LFILE* file, bool hold);

// A reader of a file that is read again at once (the first pass of -A):
// the pages it reads stay in the page cache for the second reading, whose
// reader drops them behind it.
void lf_keep_pages(LFILE* file);

// After lf_nextline met the end of the file: true when the file has grown
// since, and then the reader goes on at the next lf_nextline.  false after
// a read error.
bool lf_grew(LFILE* file);

// The line held back at the end of the file, once, handed out as
// lf_nextline would have handed it out at the end; false when there is none.
bool lf_take_held(LFILE* file, std::string& spill, std::string_view& line);

// The text without a line end; the bytes taken, or -1.
long lf_puts(std::string_view text, LFILE* file);
// The text and CR LF; the bytes of the text, or -1.
long lf_putline(std::string_view text, LFILE* file);

// Copies every byte that the reader's file holds beyond the point where the
// reader met its end into the writer, as it stands: what a gateway that
// keeps the outfile open appended to the backup while the run read it.  The
// number of bytes copied, or -1 after a read error.
long lf_copy_rest(LFILE* reader, LFILE* writer);

// Writes what the buffer holds and waits until the file is on the disk;
// false (and the error flag set) when that failed.
bool lf_sync(LFILE* file);

// A read or a write of the file has failed.
bool lf_failed(const LFILE* file);

// The file's descriptor, for what is asked of the file itself.
int lf_descriptor(const LFILE* file);

// The system's text for the first failure of the file.
const char* lf_error_text(const LFILE* file);

// 0 when every write and the close went well, else nonzero.
int lf_close(LFILE* file);

// Closes a line file that its owner did not close on purpose.
struct LineFileCloser {
    void operator()(LFILE* file) const { lf_close(file); }
};
using LineFile = std::unique_ptr<LFILE, LineFileCloser>;

}  // namespace fendlow::linker
