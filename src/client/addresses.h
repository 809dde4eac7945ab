// Lists of server addresses.
#pragma once

#include <string>
#include <vector>

namespace zorvik::client {

// Appends `addr` to `*list` unless the list holds it already.
void AddDistinct(std::vector<std::string>* list, std::string addr);

}  // namespace zorvik::client
