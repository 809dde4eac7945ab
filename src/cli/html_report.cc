#include "cli/html_report.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "base/error.h"
#include "page/page.h"
#include "page/trace.h"

namespace zorvik::cli {

HtmlReport::HtmlReport(std::string path, client::Duration timeout)
    : path_(std::move(path)) {
  errno = 0;
  file_ = std::fopen(path_.c_str(), "w");
  if (file_ == nullptr) {
    failed_ = "cannot write " + path_ + ": " + ErrnoText(errno ? errno : EIO);
    return;
  }
  memory_ = open_memstream(&lines_, &size_);
  if (memory_ == nullptr) throw std::bad_alloc();
  json_ = std::make_unique<JsonReport>(memory_, timeout);
}

HtmlReport::~HtmlReport() {
  if (memory_ != nullptr) std::fclose(memory_);
  std::free(lines_);
  if (file_ != nullptr) std::fclose(file_);
}

void HtmlReport::Start(const dns::Message& query) {
  if (json_) json_->Start(query);
}

void HtmlReport::Step(const JudgedStep& judged) {
  if (json_) json_->Step(judged);
}

void HtmlReport::Result(client::Duration total, const dns::Message& reply,
                        const Judgements& judged) {
  if (!json_) return;
  json_->Result(total, reply, judged);
  Finish();
}

void HtmlReport::Failure(const std::string& text) {
  if (!json_) return;
  json_->Failure(text);
  Finish();
}

void HtmlReport::Finish() {
  std::fflush(memory_);
  page::Trace trace;
  // The lines are JsonReport's own, so they always read back.
  (void)page::ReadTrace(std::string_view(lines_, size_), &trace);
  const std::string html = page::RenderPage(trace);
  errno = 0;
  const bool written =
      std::fwrite(html.data(), 1, html.size(), file_) == html.size();
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!written || !closed) {
    failed_ = "cannot write " + path_ + ": " + ErrnoText(errno ? errno : EIO);
  }
}

void TeeReport::Start(const dns::Message& query) {
  first_.Start(query);
  second_.Start(query);
}

void TeeReport::Step(const JudgedStep& judged) {
  first_.Step(judged);
  second_.Step(judged);
}

void TeeReport::Result(client::Duration total, const dns::Message& reply,
                       const Judgements& judged) {
  first_.Result(total, reply, judged);
  second_.Result(total, reply, judged);
}

void TeeReport::Failure(const std::string& text) {
  first_.Failure(text);
  second_.Failure(text);
}

}  // namespace zorvik::cli
