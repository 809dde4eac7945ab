// Text rules for domain names as the engine compares and stores them: those
// of dns/name.h, under the names the engine has always used for them.
#pragma once

#include "dns/name.h"

namespace zorvik::client {

using dns::IsFullyQualified;
using dns::IsSeparatingDot;

}  // namespace zorvik::client
