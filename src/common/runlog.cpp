// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/runlog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "common/directory_sync.h"
#include "common/exit_status.h"
#include "common/file_mode.h"

namespace fendlow {

std::FILE* run_log = nullptr;
int debug_level = 0;
bool screen_output = false;

namespace {
// setvbuf needs a buffer that outlives the stream; the largest the programs ask for.
char line_buffer_storage[256];

// The log's name, and the first reason any part of it could not be written.
std::string log_path;
int log_write_error = 0;

void check_written(bool written)
{
    if (!written && log_write_error == 0)
        log_write_error = errno != 0 ? errno : EIO;
}

// A log that lacks a part is a failed run whatever the work's outcome: one
// line on the error output, and status 2.
void end_with_damaged_log()
{
    std::fflush(stdout);
    std::fprintf(stderr, "Das Logfile %s konnte nicht vollst\x84ndig geschrieben werden: %s\n", log_path.c_str(),
                 std::strerror(log_write_error));
    std::_Exit(exit_failure_status);
}

// The program's name heads its banner; the log lies in its directory.
void report_other_run(const std::string& path, std::string_view banner)
{
    const std::string_view program = banner.substr(0, banner.find(' '));
    const std::string directory = directory_of(path);
    std::fprintf(stderr, "%.*s: Im Verzeichnis %s l\x84uft schon ein anderer Lauf, Abbruch\n",
                 static_cast<int>(program.size()), program.data(), directory.c_str());
}

// The log as it is, or made anew (made tells which).
int open_or_make(const std::string& path, bool& made)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0 || errno != ENOENT)
        return fd;
    const int fresh = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    made = fresh >= 0;
    if (fresh >= 0 || errno != EEXIST)
        return fresh;
    // Made meanwhile by another run, or a link to a file yet to be made.
    return ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
}

bool fail_to_open()
{
    int error = errno;
    std::fprintf(stderr, "Das Logfile kann nicht ge\x94" "ffnet werden: %s\n", std::strerror(error));
    return false;
}

}  // namespace

bool open_run_log(const std::string& path, std::size_t line_buffer, std::string_view banner,
                  const std::vector<std::string>& owners)
{
    // Opened without truncating and locked first: a second run of the same
    // program in the same directory leaves the first one's log alone.  The
    // descriptor of a run that does not go on is closed at its exit.
    bool made = false;
    const int fd = open_or_make(path, made);
    if (fd < 0)
        return fail_to_open();
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno != EWOULDBLOCK)
            return fail_to_open();
        report_other_run(path, banner);
        return false;
    }
    if (made)
        take_over_owner(fd, owners);  // where the process may
    std::FILE* file = ::ftruncate(fd, 0) == 0 ? ::fdopen(fd, "w") : nullptr;
    if (file == nullptr) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return fail_to_open();
    }
    if (debug_level != 0) {
        if (line_buffer > sizeof line_buffer_storage)
            line_buffer = sizeof line_buffer_storage;
        std::setvbuf(file, line_buffer_storage, _IOLBF, line_buffer);
    }
    run_log = file;
    log_path = path;
    if (screen_output) {
        std::fwrite(banner.data(), 1, banner.size(), stdout);
        std::fputs("\n\n", stdout);
        std::fflush(stdout);
    }
    log_write(banner);
    log_write("\n\n");
    log_stamp("Startzeit");
    return true;
}

void log_stamp(const char* label)
{
    std::time_t now = std::time(nullptr);
    check_written(std::fprintf(run_log, "%s: %s\n", label, std::ctime(&now)) >= 0);
}

void log_exit_handler()
{
    if (run_log == nullptr)
        return;
    log_stamp("\nEndzeit");
    check_written(std::fflush(run_log) == 0 && std::ferror(run_log) == 0);
    check_written(std::fclose(run_log) == 0);
    run_log = nullptr;
    if (log_write_error != 0)
        end_with_damaged_log();
}

bool log_intact()
{
    if (run_log != nullptr)
        check_written(std::fflush(run_log) == 0 && std::ferror(run_log) == 0);
    return log_write_error == 0;
}

void log_printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    log_vprintf(format, args);
    va_end(args);
}

void log_vprintf(const char* format, std::va_list args)
{
    if (run_log != nullptr)
        check_written(std::vfprintf(run_log, format, args) >= 0);
}

void log_write(std::string_view bytes)
{
    if (run_log != nullptr)
        check_written(std::fwrite(bytes.data(), 1, bytes.size(), run_log) == bytes.size());
}

void screen_printf(const char* format, ...)
{
    if (!screen_output)
        return;
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

}  // namespace fendlow
