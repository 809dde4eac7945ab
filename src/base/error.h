// Errors are values: an empty Error means success.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace zorvik {

class Error {
 public:
  // Success.
  Error() = default;
  // A failure described by `message`.
  explicit Error(std::string message) : text_(std::move(message)) {}

  // A network error of the transport: "<op> <network> <local>-><remote>:
  // <cause>", or "<op> <network> <remote>: <cause>" when there is no local
  // address; `network` is "udp" or "tcp". The trace report shows only the
  // cause.
  static Error Network(std::string_view op, std::string_view local,
                       std::string_view remote, std::string_view cause,
                       std::string_view network = "udp");

  bool ok() const { return text_.empty(); }
  explicit operator bool() const { return !text_.empty(); }

  // The whole text of the error; empty on success.
  const std::string& message() const { return text_; }
  // For a network error its cause alone, for any other error its message.
  std::string_view cause() const {
    return std::string_view(text_).substr(cause_at_);
  }
  bool network() const { return cause_at_ != 0; }

  // This error with "<prefix>" in front of its message.
  Error Prefixed(std::string_view prefix) const;

  friend bool operator==(const Error&, const Error&) = default;

 private:
  std::string text_;
  std::size_t cause_at_ = 0;  // offset of the cause in text_; 0 unless network
};

// The system's description of the error number `errnum` in lower case
// ("connection refused"), or "unknown error <errnum>" when it has none.
std::string ErrnoText(int errnum);

}  // namespace zorvik
