// SPDX-License-Identifier: GPL-3.0-or-later
// The run log of a test, kept in memory, with the debug level the test asks
// for; both are put back at the end of the test.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/runlog.h"

namespace fendlow::test {

class CapturedLog {
public:
    explicit CapturedLog(int level = 0) : saved_level_(debug_level)
    {
        run_log = ::open_memstream(&data_, &size_);
        debug_level = level;
    }
    ~CapturedLog()
    {
        std::fclose(run_log);
        run_log = nullptr;
        std::free(data_);
        debug_level = saved_level_;
    }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    std::string text()
    {
        std::fflush(run_log);
        return std::string(data_, size_);
    }

private:
    char* data_ = nullptr;
    std::size_t size_ = 0;
    int saved_level_;
};

}  // namespace fendlow::test
