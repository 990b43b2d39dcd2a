// SPDX-License-Identifier: GPL-3.0-or-later
// What the scanner keeps of the message at hand, and the run's counters.
#pragma once

#include <cstdint>
#include <string>

namespace fendlow::linker {

// Sizes of the message fields; longer texts are cut.
inline constexpr std::size_t maus_id_size = 31;
inline constexpr std::size_t own_box_size = 5;
inline constexpr std::size_t message_id_size = 255;
inline constexpr std::size_t group_size = 125;

struct MessageState {
    std::string maus_id;
    std::string own_box;     // from the '@' of the Maus ID on; kept across messages
    std::string message_id;  // upper case from the first '@' on
    std::string reference;   // likewise
    std::string group;       // upper case
    std::uint32_t crc_key = 0;
    bool already_chained = false;
    bool chained_from_crc = false;
    bool pending = false;
};

struct Counters {
    std::int32_t messages = 0;
    std::int32_t references_found = 0;
    std::int32_t message_ids_stored = 0;
    std::int32_t crcs_stored = 0;
    std::int32_t chains_made = 0;
    std::int32_t chains_from_id_db = 0;
    std::int32_t chains_from_crc_db = 0;
    std::int32_t chains_from_maus = 0;
    std::int32_t chains_failed = 0;
    std::int32_t already_chained = 0;
};

}  // namespace fendlow::linker
