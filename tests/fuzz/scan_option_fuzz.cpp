// SPDX-License-Identifier: GPL-3.0-or-later
// The option scanner over arbitrary argument vectors, for the option strings
// of the three programs: it never reads outside its words, always ends with
// -1, and leaves option_index where the options end.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/options.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const char* const option_strings[] = {"i:d:x:kfvF:nob:B:TME:INA", "d:t:f:x:rsS:v", "d:x:v"};
    if (size == 0)
        return 0;
    static FILE* null = std::fopen("/dev/null", "w");
    if (null != nullptr)
        stderr = null;

    // Words separated by 0 bytes; the first byte picks the option string.
    const char* option_string = option_strings[data[0] % 3];
    std::vector<std::string> words{"prog"};
    std::string word;
    for (std::size_t i = 1; i < size; ++i) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word.push_back(static_cast<char>(data[i]));
        }
    }
    words.push_back(word);
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    fendlow::reset_option_scanner();
    int calls = 0;
    int c;
    while ((c = fendlow::scan_option(argc, argv.data(), option_string)) != -1) {
        if (++calls > 4 * static_cast<int>(size) + 8)
            std::abort();  // the scanner must make progress
        if (fendlow::option_argument != nullptr && c == '?')
            std::abort();
    }
    if (fendlow::option_index < 1 || fendlow::option_index > argc)
        std::abort();
    return 0;
}
