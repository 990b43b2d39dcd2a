// SPDX-License-Identifier: GPL-3.0-or-later
// What a file under a database's name can be, found without changing it.
//
// Every program meets a database through one table of its own that answers
// each state with an action and a message: the linker's in
// linker/database_states.cpp, the reorganiser's in
// reorg/database_states.cpp, the converter's in convert/database_states.cpp.
// A new state is added to FENDLOW_DB_STATES below (the enum, all_db_states
// and state_name() are made from it) and to each of the three tables.
#pragma once

#include <string>
#include <string_view>

namespace fendlow {

// Every state once, in this order; the enum, all_db_states and state_name()
// are made from this list, so that a state is in all three or in none.
#define FENDLOW_DB_STATES(STATE)                                                                                      \
    STATE(snapshot_left)   /* a file under its snapshot's name that no run record names (db/settle.h) */             \
    STATE(in_use)          /* another program holds it open */                                                       \
    STATE(missing)                                                                                                   \
    STATE(no_bytes)        /* a file of no bytes: a creation killed before the library wrote its header */          \
    STATE(no_record)       /* a database without a single record: a creation killed before its version record */    \
    STATE(needs_recovery)  /* the library finds it inconsistent (a writer killed while the file grew) */            \
    STATE(unreadable)      /* the library cannot read it as a database at all (reason) */                           \
    STATE(older_layout)    /* the older record layout, version "100" or "101" */                                    \
    STATE(older_unknown)   /* the older layout's version record with another version */                             \
    STATE(no_version)      /* records, but no usable version record of either layout */                             \
    STATE(earlier_version) /* the current layout, with a version text that orders before the expected one */        \
    STATE(same_version)                                                                                              \
    STATE(later_version)   /* the current layout, with a version text that orders after the expected one */

enum class DbState {
#define FENDLOW_DB_STATE_ENUMERATOR(name) name,
    FENDLOW_DB_STATES(FENDLOW_DB_STATE_ENUMERATOR)
#undef FENDLOW_DB_STATE_ENUMERATOR
};

inline constexpr DbState all_db_states[] = {
#define FENDLOW_DB_STATE_ELEMENT(name) DbState::name,
    FENDLOW_DB_STATES(FENDLOW_DB_STATE_ELEMENT)
#undef FENDLOW_DB_STATE_ELEMENT
};

// The name of a state, for tests and traces.
const char* state_name(DbState state);

struct DbFinding {
    DbState state;
    std::string reason;  // the library's (or the system's) text where the state has one
};

// Opens the file read-only where it can (which takes the library's shared
// lock for a moment) and reads its version record; the version texts are
// compared byte for byte as unsigned bytes, a text that is the beginning of
// the other ordering first.
DbFinding classify(const std::string& path, std::string_view expected_version);

// The state of a version record's value in the current layout: its text
// from the fifth byte up to its first 0 byte against the expected one; a
// value shorter than 4 bytes is no usable version record.
DbState current_version_state(std::string_view value, std::string_view expected_version);

// The state of a version record's value in the older layout: the text
// behind its first '#' must be one of the two older versions.
DbState older_version_state(std::string_view value);

}  // namespace fendlow
