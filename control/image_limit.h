// The largest image the locater and the EPROM image builder make.
//
// An address of a control file (an ORG, a fragment, a sum offset) can lie
// anywhere in 32 bits; taken as it stands it would write gigabytes of fill.
// Every write position and every image end is held to a limit: 64 MiB, or
// the setting KORVET_IMAGE_LIMIT, a number of bytes in decimal, optionally
// followed by K, M or G (binary multiples).
#pragma once

#include <cstdint>
#include <string_view>

namespace control {

inline constexpr std::int64_t DIFOLT_IMAGE_LIMIT = std::int64_t{64} << 20;
inline constexpr std::string_view kImageLimitVariable = "KORVET_IMAGE_LIMIT";

// The limit in bytes; -1 when the setting is not such a number.
std::int64_t fImageLimit();

// Ends the run through pEndProgramError when sFileName would reach past the
// limit: liEnd is the position behind its last byte, or a position to move
// to. The message names the file, and the control file and line being read.
void pCheckImageLimit(std::string_view sFileName, std::int64_t liEnd);

}  // namespace control
