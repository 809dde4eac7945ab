#include "page/page.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "page/trace.h"

namespace zorvik::page {
namespace {

TEST(Escape, LeavesNoMarkup) {
  const struct {
    std::string text, want;
  } cases[] = {
      {"ns1.example.com.", "ns1.example.com."},
      {"<script>", "&lt;script&gt;"},
      {"a\"b'c&d", "a&quot;b&#39;c&amp;d"},
      {"line\nbreak\ttab", "line&#10;break tab"},
      {std::string("bell\x07") + "del\x7f",
       "bell\xef\xbf\xbd"
       "del\xef\xbf\xbd"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.want, Escape(c.text)) << c.text;
}

TEST(EndingOf, TellsEndingsApart) {
  const struct {
    std::string error;
    std::string_view want;
  } cases[] = {
      {"", "reply"},
      {"i/o timeout", "timeout"},
      {"connect: no route to host", "connect"},
      {"connect: network is unreachable", "connect"},
      {"socket: address family not supported by protocol", "connect"},
      {"read: connection refused", "icmp"},
      {"dns: short read", "malformed"},
      {"bad question name: dns: buffer size too small", "error"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.want, EndingName(EndingOf(c.error))) << c.error;
  }
}

TEST(ReadTrace, ReadsTheRunsValues) {
  const std::string lines =
      R"({"type":"start","schema":4,"name":"www.zz.","qtype":"A","id":7,"timeout_ns":500000000})"
      "\n"
      R"({"type":"step","step":1,"name":"www.zz.","qtype":"A","zone":".","kind":"delegation","header":{"status":"NOERROR"},"responses":[{"server":"a.","address":"198.51.100.1","size":10,"sent_ns":5,"rtt_ns":100,"lookup_ns":0,"source":"glue","error":null},{"server":"b.","address":"2001:db8::1","size":0,"sent_ns":6,"rtt_ns":0,"lookup_ns":20,"source":"lookup","error":"i/o timeout","future":1}],"best":0,"decided_ns":105,"not_sent":[{"count":2,"reason":"why"}]})"
      "\n"
      R"({"type":"delegation","zone":"zz.","servers":[]})"
      "\n"
      R"({"type":"someday"})"
      "\n\n"
      R"({"type":"result","cold_best_path_ns":100,"answer":[{"text":"www.zz. 1 IN A 198.51.100.9"}]})"
      "\n";
  Trace trace;
  ASSERT_FALSE(ReadTrace(lines, &trace));
  EXPECT_EQ("www.zz.", trace.name);
  EXPECT_EQ(500000000, trace.timeout_ns);
  ASSERT_EQ(1u, trace.steps.size());
  const Step& step = trace.steps[0];
  EXPECT_EQ(".", step.zone);
  EXPECT_EQ("zz.", step.referral);
  EXPECT_EQ("NOERROR", step.status);
  ASSERT_EQ(2u, step.asked.exchanges.size());
  EXPECT_EQ(0u, step.best);
  EXPECT_EQ(105, step.decided_ns);
  const Exchange& b = step.asked.exchanges[1];
  EXPECT_EQ("2001:db8::1", b.address);
  EXPECT_EQ(6, b.sent_ns);
  EXPECT_EQ(20, b.lookup_ns);
  EXPECT_EQ("i/o timeout", b.error);
  ASSERT_EQ(1u, step.asked.not_sent.size());
  EXPECT_EQ(2, step.asked.not_sent[0].count);
  EXPECT_EQ(100, trace.cold_best_path_ns);
  EXPECT_EQ(std::vector<std::string>{"www.zz. 1 IN A 198.51.100.9"},
            trace.answer);
}

TEST(ReadTrace, NamesTheLineThatIsNotJson) {
  Trace trace;
  const Error e = ReadTrace("{\"type\":\"start\"}\n{\"type\":\n", &trace);
  EXPECT_EQ("line 2: not a JSON object", e.message());
  EXPECT_EQ("line 1: not a JSON object", ReadTrace("[1]\n", &trace).message());
}

// A best index past the responses is no best at all.
TEST(ReadTrace, IgnoresABestOutOfRange) {
  Trace trace;
  ASSERT_FALSE(ReadTrace(
      R"({"type":"step","step":1,"responses":[],"best":3,"decided_ns":1})",
      &trace));
  ASSERT_EQ(1u, trace.steps.size());
  EXPECT_FALSE(trace.steps[0].best);
  EXPECT_EQ("<!DOCTYPE html>", RenderPage(trace).substr(0, 15));
}

// A note is told apart from a fault: its own mark, row and count.
TEST(RenderPage, DrawsNotesApartFromFindings) {
  const std::string lines =
      R"({"type":"step","step":1,"name":"www.zz.","qtype":"A","zone":"zz.","kind":"final","responses":[{"server":"a.","address":"198.51.100.1","size":10,"sent_ns":0,"rtt_ns":100,"lookup_ns":0,"error":null}],"best":0,"decided_ns":100,)"
      R"("check":[{"kind":"ns_ttl","severity":"note","text":"TTLs differ","servers":["a."],"addresses":["198.51.100.1"]},)"
      R"({"kind":"lame","severity":"fault","text":"lame server","servers":["a."],"addresses":["198.51.100.1"]}]})";
  Trace trace;
  ASSERT_FALSE(ReadTrace(lines, &trace));
  ASSERT_EQ(2u, trace.steps[0].findings.size());
  EXPECT_TRUE(trace.steps[0].findings[0].note);
  EXPECT_FALSE(trace.steps[0].findings[1].note);
  const std::string page = RenderPage(trace);
  EXPECT_NE(std::string::npos, page.find("<text class=\"note\""));
  EXPECT_NE(std::string::npos, page.find("<text class=\"flag\""));
  EXPECT_NE(std::string::npos, page.find(">i TTLs differ<"));
  EXPECT_NE(std::string::npos, page.find(">! lame server<"));
  EXPECT_NE(std::string::npos, page.find("; 1 findings; 1 notes"));
}

// A lookup's step is marked where its lines say it was decided, on the
// run's scale, which reaches that moment; a stream without the moment draws
// no mark.
TEST(RenderPage, MarksWhenALookupsStepWasDecided) {
  // The trace's step asks ns.x., whose address a lookup found: the run
  // spans 100 (the lookup's first send) to 500 (the step's decision).
  const std::string head =
      R"({"type":"step","step":1,"name":"www.zz.","qtype":"A","zone":"zz.","kind":"final","responses":[{"server":"ns.x.","address":"198.51.100.1","size":10,"sent_ns":400,"rtt_ns":100,"lookup_ns":300,"source":"lookup","error":null}],"best":0,"decided_ns":500})"
      "\n"
      R"({"type":"lookup","lookup":1,"name":"ns.x.","qtype":"A","parent":null,"parent_step":1,"start_ns":100})"
      "\n";
  const std::string lookup_step =
      R"("lookup":1,"step":1,"zone":".","name":"ns.x.","qtype":"A")";
  const std::string exchange =
      R"("best":true,"response":{"server":"a.","address":"198.51.100.2","size":10,"sent_ns":100,"rtt_ns":200,"lookup_ns":0,"error":null})";
  const struct {
    std::string line;
    std::optional<int64_t> decided;
    std::string mark;  // the mark's element, "" for none
  } cases[] = {
      {R"({"type":"exchange",)" + lookup_step + R"(,"decided_ns":300,)" +
           exchange + "}",
       300,
       R"(<line class="decided" x1="50.0000%" x2="50.0000%" y1="0" y2="14" data-decided-ns="300">)"},
      // A step that sent nothing is decided too.
      {R"({"type":"not_sent",)" + lookup_step +
           R"(,"decided_ns":200,"count":3,"reason":"budget"})",
       200,
       R"(<line class="decided" x1="25.0000%" x2="25.0000%" y1="0" y2="14" data-decided-ns="200">)"},
      // Decided after everything else: the scale ends there.
      {R"({"type":"exchange",)" + lookup_step + R"(,"decided_ns":700,)" +
           exchange + "}",
       700,
       R"(<line class="decided" x1="100.0000%" x2="100.0000%" y1="0" y2="14" data-decided-ns="700">)"},
      {R"({"type":"exchange",)" + lookup_step + "," + exchange + "}",
       std::nullopt, ""},
  };
  for (const auto& c : cases) {
    Trace trace;
    ASSERT_FALSE(ReadTrace(head + c.line + "\n", &trace)) << c.line;
    ASSERT_EQ(1u, trace.lookups.size());
    ASSERT_EQ(1u, trace.lookups[0].steps.size());
    EXPECT_EQ(c.decided, trace.lookups[0].steps[0].decided_ns) << c.line;
    const std::string page = RenderPage(trace);
    const std::size_t sub = page.find("<div class=\"sub\" data-lookup=\"1\"");
    ASSERT_NE(std::string::npos, sub) << c.line;
    const std::size_t mark = page.find("<line class=\"decided\"", sub);
    if (c.mark.empty()) {
      EXPECT_EQ(std::string::npos, mark) << c.line;
    } else {
      ASSERT_NE(std::string::npos, mark) << c.line;
      EXPECT_EQ(c.mark, page.substr(mark, c.mark.size())) << c.line;
    }
  }
}

}  // namespace
}  // namespace zorvik::page
