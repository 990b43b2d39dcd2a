// A failure that ends a run.  The place that finds it writes its message into
// the run log and throws; each program's main catches it, after every file
// and database of the run has been closed by its owner on the way out, and
// ends with the status it carries.
#pragma once

namespace fendlow {

struct RunAbort {
    int status = 2;
};

}  // namespace fendlow
