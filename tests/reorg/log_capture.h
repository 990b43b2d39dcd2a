// SPDX-License-Identifier: GPL-3.0-or-later
// Points the run log at a temporary file for the length of a test.
#pragma once

#include <cstdio>
#include <string>

#include "common/runlog.h"

namespace fendlow::test {

class LogCapture {
public:
    LogCapture() : file_(std::tmpfile()) { run_log = file_; }
    ~LogCapture()
    {
        run_log = nullptr;
        std::fclose(file_);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() const
    {
        std::fflush(file_);
        std::rewind(file_);
        std::string bytes;
        for (int c; (c = std::fgetc(file_)) != EOF;)
            bytes.push_back(static_cast<char>(c));
        return bytes;
    }

private:
    std::FILE* file_;
};

}  // namespace fendlow::test
