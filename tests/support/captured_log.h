// SPDX-License-Identifier: GPL-3.0-or-later
// The run log of a test, kept in memory, with the debug level the test asks
// for; the log and the level are put back as they were at the end of the
// test.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/runlog.h"

namespace fendlow::test {

class CapturedLog {
public:
    explicit CapturedLog(int level = 0) : saved_log_(run_log), saved_level_(debug_level)
    {
        run_log = ::open_memstream(&data_, &size_);
        debug_level = level;
    }
    ~CapturedLog()
    {
        std::fclose(run_log);
        run_log = saved_log_;
        std::free(data_);
        debug_level = saved_level_;
    }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    // Everything logged so far.
    std::string text() const
    {
        std::fflush(run_log);
        return std::string(data_, size_);
    }

private:
    // Set by the stream at every flush.
    char* data_ = nullptr;
    std::size_t size_ = 0;
    std::FILE* saved_log_;
    int saved_level_;
};

}  // namespace fendlow::test
