// For tests: the usage text zorvik writes for -h and after a usage error.
#pragma once

namespace zorvik::testing {

inline constexpr char kUsage[] =
    "Usage: zorvik [qtype] <domain>\n\n"
    "  -4\tQuery only IPv4 addresses\n"
    "  -6\tQuery only IPv6 addresses\n"
    "  -bufsize number\n    \tEDNS UDP payload size the queries offer, 512 "
    "to 65535 (default 4096)\n"
    "  -check\n    \tReport where the servers of each zone disagree, with "
    "each other or with their parent\n"
    "  -color\n    \tEnable/disable colors (default true)\n"
    "  -dnssec\n    \tValidate the chain of trust at every step, for every "
    "server\n"
    "  -dnssec-time time\n    \tJudge signatures as of this time, "
    "YYYYMMDDHHMMSS or RFC 3339 (with -dnssec)\n"
    "  -html file\n    \tAlso write the waterfall page of the run to this "
    "file\n"
    "  -json\n    \tWrite JSON Lines instead of the text report\n"
    "  -nsid\n    \tAsk every server for its NSID\n"
    "  -rd\n    \tSet recursion desired (RD) in every query (default true)\n"
    "  -short\n    \tWrite one line per step instead of one per server "
    "(not with -json)\n"
    "  -tcp\n    \tSend every query over TCP\n"
    "  -timeout duration\n    \tDeadline of each exchange (default 500ms)\n"
    "  -trust-anchor file\n    \tTrust the DS or DNSKEY records in this "
    "file (with -dnssec)\n";

}  // namespace zorvik::testing
