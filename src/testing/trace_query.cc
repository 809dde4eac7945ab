#include "testing/trace_query.h"

namespace zorvik::testing {

dns::Message TraceQuery(const std::string& name, uint16_t type) {
  dns::Message q;
  q.SetQuestion(name, type);
  q.SetEdns0(4096, true);
  return q;
}

}  // namespace zorvik::testing
