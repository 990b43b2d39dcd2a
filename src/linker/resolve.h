// SPDX-License-Identifier: GPL-3.0-or-later
// Turning a message's reference into the Maus ID of its parent and writing
// the chain line.
#pragma once

namespace fendlow::linker {

struct Run;

void resolve_reference(Run& run);

}  // namespace fendlow::linker
