// Double-quoted text with backslash escapes, for values echoed in messages.
#pragma once

#include <string>
#include <string_view>

namespace zorvik::cli {

// `s` between double quotes. The quote and the backslash get a backslash;
// printable characters stay as they are; \a \b \f \n \r \t \v stand for
// those controls; other bytes below 0x20, DEL and every byte that is not
// part of valid UTF-8 become \xNN; other non-printable characters (controls,
// format characters, spaces other than the blank, private use, unassigned)
// become \uNNNN or \UNNNNNNNN. Hex digits are lower case.
std::string Quote(std::string_view s);

}  // namespace zorvik::cli
