// SPDX-License-Identifier: GPL-3.0-or-later
#include "linker/any_order.h"

#include <cerrno>
#include <cstring>
#include <string_view>

#include "common/run_abort.h"
#include "common/stop_signal.h"
#include "linker/database_mapping.h"
#include "linker/run.h"
#include "linker/scanner.h"

namespace fendlow::linker {

namespace {

// Every line of one input as it stands now, the line that the gateway may
// still be writing at its end included (the threading hands that one out
// too, once it has waited for the rest); the lines come back.
unsigned long long record_input(Run& run, const std::string& path, int buffer_size, unsigned& count)
{
    int size = buffer_size;
    LineFile reader(lf_open(path.c_str(), LineMode::read, &size));
    if (!reader)
        fail_run("\nFehler beim \x99" "ffnen des Outfiles, Abbruch\nGrund: %s\n", std::strerror(errno));
    lf_hold_partial(reader.get(), true);
    lf_keep_pages(reader.get());  // the threading reads them next
    std::string spill;
    std::string_view line;
    unsigned long long lines = 0;
    const auto scan = [&] {
        // As in the threading: the run shows it is alive, and a database
        // grown large is no longer mapped.
        if ((++count & 63u) == 0) {
            run.record.keep_alive();
            if ((count & 16383u) == 0) {
                db_limit_mapping(run.id_db());
                db_limit_mapping(run.crc_db());
            }
        }
        scan_line(run, line);
        ++lines;
    };
    while (lf_nextline(reader.get(), spill, line)) {
        stop_point();
        scan();
    }
    if (lf_failed(reader.get()))
        fail_run("\nFehler beim Lesen des Outfiles, Abbruch\nGrund: %s\n", lf_error_text(reader.get()));
    if (lf_take_held(reader.get(), spill, line))
        scan();
    return lines;
}

}  // namespace

void refuse_any_order_without_records(const Settings& s)
{
    if (s.any_order && s.no_db_update)
        fail_run("\nOption -A braucht die Datenbanken und geht nicht zusammen mit -o, Abbruch\n");
}

void record_night_ahead(Run& run, const std::vector<std::string>& inputs, int buffer_size)
{
    const Settings& s = run.settings;
    if (!s.any_order || s.no_outfile || s.no_db_update)
        return;
    RecordedAhead& ahead = run.ahead;
    const Counters counters = run.counters;
    ahead.recording_ = true;
    run.records.quiet = true;
    unsigned count = 0;
    for (const std::string& input : inputs)
        ahead.lines_.push_back(record_input(run, input, buffer_size, count));
    ahead.recording_ = false;
    run.records.quiet = false;
    // The threading starts as the first pass did: no message at hand, no
    // own box yet, every counter 0.
    run.message = MessageState{};
    run.counters = counters;
    ahead.in_step_ = true;
}

}  // namespace fendlow::linker
