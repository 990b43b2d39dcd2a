// SPDX-License-Identifier: GPL-3.0-or-later
// The run log, the debug level and the screen flag: the process-wide state
// that every program of the system shares.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace fendlow {

// The log once it is open; nullptr before and after.
extern std::FILE* run_log;
// Value of -x; any value other than 0 makes the log line-buffered.
extern int debug_level;
// Set by -v.
extern bool screen_output;

// Opens the log and takes an exclusive lock on it, held until the process
// ends.  Then empties the old log, switches it to line buffering through a
// buffer of line_buffer bytes when the debug level is not 0, shows the
// banner on the screen with -v and writes banner and start stamp into the
// log.  false, after one line on the error output, when the file cannot be
// created, or when another run holds it (the line names the program and the
// directory; nothing is touched): the run ends with status 2 then.  A log
// that the run makes takes the owner and group of the first of owners
// that exists (the databases beside it), where the process may.
bool open_run_log(const std::string& path, std::size_t line_buffer, std::string_view banner,
                  const std::vector<std::string>& owners = {});

// One stamp line: label, ": ", the current local time in ctime() form.
void log_stamp(const char* label);

// Registered with atexit() before the option scan: end stamp, then close.
//
// Every write, flush and close of the log is checked.  When any part of it
// could not be written (a full disk), the log no longer tells what the run
// did, so the handler, after closing the log, flushes standard output,
// writes one line naming the log and the first reason on the error output
// and ends the process with _Exit(2), whatever status the program was
// ending with.  Handlers registered before it do not run then; the programs
// register none.
void log_exit_handler();

// Writes what the log holds in its buffer and tells whether every part of
// it could be written so far.  A run asks before it commits its work: a
// run whose report is incomplete does not complete.
bool log_intact();

// Hands what the log holds in its buffer to its file, so that a run cut
// short leaves what it has written so far.
inline void log_flush()
{
    log_intact();
}

// printf-style line into the run log; does nothing while no log is open.
void log_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_vprintf(const char* format, std::va_list args) __attribute__((format(printf, 1, 0)));

// Raw bytes into the run log.
void log_write(std::string_view bytes);

// Time stamps and CRC keys go into the log with "%lx".
inline unsigned long hex(std::uint32_t value)
{
    return value;
}

// printf-style text on standard output, only with -v; flushed at once.
void screen_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace fendlow
