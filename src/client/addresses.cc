#include "client/addresses.h"

#include <algorithm>
#include <utility>

namespace zorvik::client {

void AddDistinct(std::vector<std::string>* list, std::string addr) {
  if (std::find(list->begin(), list->end(), addr) == list->end()) {
    list->push_back(std::move(addr));
  }
}

}  // namespace zorvik::client
