// For tests: a FILE* that writes into memory.
#pragma once

#include <stdio.h>

#include <cstdlib>
#include <string>

namespace zorvik::testing {

class CapturedOutput {
 public:
  CapturedOutput() : file_(open_memstream(&data_, &size_)) {}
  ~CapturedOutput() {
    std::fclose(file_);
    std::free(data_);
  }
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  FILE* file() const { return file_; }

  // What has reached memory so far: only what the writer has flushed.
  std::string Flushed() const { return std::string(data_, size_); }

  // Everything written, after flushing it.
  std::string All() {
    std::fflush(file_);
    return Flushed();
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  FILE* file_;
};

}  // namespace zorvik::testing
