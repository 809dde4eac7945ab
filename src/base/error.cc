#include "base/error.h"

#include <cctype>
#include <cstring>

namespace zorvik {

Error Error::Network(std::string_view op, std::string_view local,
                     std::string_view remote, std::string_view cause,
                     std::string_view network) {
  std::string text(op);
  text += " ";
  text += network;
  text += " ";
  if (!local.empty()) {
    text += local;
    text += "->";
  }
  text += remote;
  text += ": ";
  Error e(std::move(text));
  e.cause_at_ = e.text_.size();
  e.text_ += cause;
  return e;
}

Error Error::Prefixed(std::string_view prefix) const {
  Error e(std::string(prefix) + text_);
  if (network()) e.cause_at_ = cause_at_ + prefix.size();
  return e;
}

std::string ErrnoText(int errnum) {
  const char* desc = strerrordesc_np(errnum);
  std::string text =
      desc != nullptr ? desc : "unknown error " + std::to_string(errnum);
  for (char& c : text) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

}  // namespace zorvik
