// For tests: the usage text zorvik writes for -h and after a usage error.
#pragma once

namespace zorvik::testing {

inline constexpr char kUsage[] =
    "Usage: zorvik [qtype] <domain>\n\n"
    "  -4\tQuery only IPv4 addresses\n"
    "  -6\tQuery only IPv6 addresses\n"
    "  -color\n    \tEnable/disable colors (default true)\n"
    "  -json\n    \tWrite JSON Lines instead of the text report\n"
    "  -nsid\n    \tAsk every server for its NSID\n"
    "  -timeout duration\n    \tDeadline of each exchange (default 500ms)\n";

}  // namespace zorvik::testing
