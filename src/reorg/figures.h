// The counts of one pass, logged at its end.
#pragma once

namespace fendlow {

struct Figures {
    int retained = 0;
    int removed = 0;
};

// "%8d Einträge erhalten" and "%8d Einträge gelöscht".
void log_figures(const Figures& figures);

}  // namespace fendlow
