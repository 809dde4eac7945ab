// -html FILE: the waterfall page of the run, written beside the report.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "cli/json_report.h"
#include "cli/reporter.h"
#include "client/types.h"

namespace zorvik::cli {

// Keeps the run's JSON Lines in memory as JsonReport writes them and, at
// the end of the trace, writes the page drawn from them (page::RenderPage)
// to its file: the same page that zorvik-waterfall draws from the saved
// -json output of the run.
class HtmlReport : public Reporter {
 public:
  // Opens `path` for writing; Failed() then says whether that worked.
  HtmlReport(std::string path, client::Duration timeout);
  ~HtmlReport() override;
  HtmlReport(const HtmlReport&) = delete;
  HtmlReport& operator=(const HtmlReport&) = delete;

  void Start(const dns::Message& query) override;
  void Step(const JudgedStep& judged) override;
  void Result(client::Duration total, const dns::Message& reply,
              const Judgements& judged) override;
  void Failure(const std::string& text) override;

  // Empty while the page's file is fine; else "cannot write <path>:
  // <cause>".
  const std::string& Failed() const { return failed_; }
  client::TraceObserver* Observer() override { return json_.get(); }

 private:
  // Draws the page from the lines so far and writes it to the file.
  void Finish();

  std::string path_;
  FILE* file_ = nullptr;
  char* lines_ = nullptr;  // the memory stream's buffer
  std::size_t size_ = 0;
  FILE* memory_ = nullptr;
  std::unique_ptr<JsonReport> json_;
  std::string failed_;
};

// Calls each of two reporters in turn.
class TeeReport : public Reporter {
 public:
  TeeReport(Reporter& first, Reporter& second)
      : first_(first),
        second_(second),
        observers_(first.Observer(), second.Observer()) {}
  void Start(const dns::Message& query) override;
  void Step(const JudgedStep& judged) override;
  void Result(client::Duration total, const dns::Message& reply,
              const Judgements& judged) override;
  void Failure(const std::string& text) override;
  client::TraceObserver* Observer() override { return &observers_; }

 private:
  Reporter& first_;
  Reporter& second_;
  ObserverPair observers_;
};

}  // namespace zorvik::cli
