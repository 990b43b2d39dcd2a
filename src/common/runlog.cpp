// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/runlog.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace fendlow {

std::FILE* run_log = nullptr;
int debug_level = 0;
bool screen_output = false;

namespace {
// setvbuf needs a buffer that outlives the stream; the largest the programs ask for.
char line_buffer_storage[256];
}  // namespace

void open_run_log(const std::string& path, std::size_t line_buffer, std::string_view banner)
{
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        int error = errno;
        std::fprintf(stderr, "Das Logfile kann nicht ge\x94" "ffnet werden: %s\n", std::strerror(error));
        std::exit(2);
    }
    if (debug_level != 0) {
        if (line_buffer > sizeof line_buffer_storage)
            line_buffer = sizeof line_buffer_storage;
        std::setvbuf(file, line_buffer_storage, _IOLBF, line_buffer);
    }
    run_log = file;
    if (screen_output) {
        std::fwrite(banner.data(), 1, banner.size(), stdout);
        std::fputs("\n\n", stdout);
        std::fflush(stdout);
    }
    log_write(banner);
    log_write("\n\n");
    log_stamp("Startzeit");
}

void log_stamp(const char* label)
{
    std::time_t now = std::time(nullptr);
    std::fprintf(run_log, "%s: %s\n", label, std::ctime(&now));
}

void log_exit_handler()
{
    if (run_log == nullptr)
        return;
    log_stamp("\nEndzeit");
    std::fclose(run_log);
    run_log = nullptr;
}

void log_printf(const char* format, ...)
{
    if (run_log == nullptr)
        return;
    va_list args;
    va_start(args, format);
    std::vfprintf(run_log, format, args);
    va_end(args);
}

void log_write(std::string_view bytes)
{
    if (run_log != nullptr)
        std::fwrite(bytes.data(), 1, bytes.size(), run_log);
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
