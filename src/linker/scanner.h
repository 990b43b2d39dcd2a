// SPDX-License-Identifier: GPL-3.0-or-later
// The message scanner: looks at every line of the outfile before it is
// copied, keeps the fields of the message at hand and runs its processing
// when its header is complete.
#pragma once

#include <string_view>

namespace fendlow::linker {

struct Run;

void scan_line(Run& run, std::string_view line);

// The processing of a message whose header is complete: check, CRC record,
// ID record, reference's CRC key, reference resolution.
void record_message(Run& run);

}  // namespace fendlow::linker
