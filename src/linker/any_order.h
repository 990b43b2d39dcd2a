// SPDX-License-Identifier: GPL-3.0-or-later
// Replies threaded whatever their order in the night (-A).  The gateway
// writes a reply that reached it before its parent in front of the parent:
// a single pass meets the reply before the parent's record exists.  With -A
// a first pass over the night's inputs, before the threading, makes every
// record the night makes (ID records and, with -f or -F, CRC records, by
// the same rules and with the same run time stamp), and nothing else: no
// line written, no log line, no counter.  The threading then finds a
// parent that stands later in the night as if it had come first.
//
// Each message is stored once: what the first pass recorded, the threading
// counts and shows (-x) as it always does, but does not store again.  It
// knows which messages these are by the lines: as long as it reads the
// inputs as the first pass read them, each message it completes is one
// that the first pass completed and recorded.  Once it reads past what the
// first pass read (the gateway wrote on meanwhile), it stores again, as
// without -A.  Nothing of the night is kept in memory but the number of
// lines of each input.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace fendlow::linker {

struct Run;
struct Settings;

class RecordedAhead {
public:
    // The first pass is running: the scanner records, and does nothing else.
    bool recording() const { return recording_; }

    // The threading, for the message whose header the current line
    // completes: the first pass has recorded it already.
    bool recorded() const { return in_step_; }

    // The threading begins input i of the night (0 first).
    void begin_input(std::size_t i)
    {
        if (!in_step_)
            return;
        if (i > 0 && line_ != lines_[i - 1])
            in_step_ = false;
        if (i >= lines_.size())
            in_step_ = false;
        input_ = i;
        line_ = 0;
    }

    // The threading has read one more line of the current input.
    void count_line()
    {
        if (in_step_ && ++line_ > lines_[input_])
            in_step_ = false;
    }

private:
    friend void record_night_ahead(Run& run, const std::vector<std::string>& inputs, int buffer_size);

    bool recording_ = false;
    bool in_step_ = false;
    std::vector<unsigned long long> lines_;  // of each input, as the first pass read it
    std::size_t input_ = 0;
    unsigned long long line_ = 0;
};

// -A records what -o forbids: the run ends before anything has changed,
// with its reason in the log (RunAbort{2}).
void refuse_any_order_without_records(const Settings& settings);

// With -A (and a new outfile: with -n no chains are made, and the records
// are the same without the first pass), the first pass over the inputs, in
// the order the threading reads them.  Called once the run time stamp is
// taken; a failure ends the run (RunAbort{2}) and the records go back with
// the databases' snapshots.
void record_night_ahead(Run& run, const std::vector<std::string>& inputs, int buffer_size);

}  // namespace fendlow::linker
