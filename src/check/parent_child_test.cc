#include "check/parent_child.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dns/types.h"
#include "testing/steps.h"

namespace zorvik::check {
namespace {

using testing::AuthReply;
using testing::DelegatedServer;
using testing::ReplyFrom;

constexpr uint32_t kParentTtl = 172800;

// example.com. as com. delegates it.
client::Delegation Parent() {
  return client::Delegation{
      "example.com.",
      {DelegatedServer("ns1.example.com.", kParentTtl,
                       {"192.0.2.1", "2001:db8::1"}),
       DelegatedServer("ns2.example.com.", kParentTtl, {"192.0.2.2"}),
       DelegatedServer("ns3.example.net.", kParentTtl, {})}};
}

dns::Message NsReply(const std::vector<std::string>& names, uint32_t ttl) {
  dns::Message m = AuthReply("example.com.", dns::kTypeNS);
  for (const std::string& name : names) {
    m.answer.push_back(
        dns::MakeNameRecord("example.com.", dns::kTypeNS, ttl, name));
  }
  return m;
}

dns::Message AddressReply(const std::string& name, uint16_t type,
                          const std::vector<std::string>& addrs) {
  dns::Message m = AuthReply(name, type);
  for (const std::string& addr : addrs) {
    m.answer.push_back(dns::MakeAddressRecord(name, 300, addr));
  }
  return m;
}

// The side query `name`/`type` with the same reply from ns1 and ns2.
client::SideQuery Side(const std::string& name, uint16_t type,
                       const dns::Message& reply) {
  client::SideQuery side{{name, type, dns::kClassIN}, {}, {}};
  side.responses.push_back(ReplyFrom("ns1.example.com.", "192.0.2.1", reply));
  side.responses.push_back(ReplyFrom("ns2.example.com.", "192.0.2.2", reply));
  return side;
}

client::Step ChildStep(std::vector<client::SideQuery> side) {
  client::Step step =
      testing::StepOf(2, "example.com.", "www.example.com.", dns::kTypeA, {});
  step.side = std::move(side);
  return step;
}

// The texts of the findings of `kind`.
std::vector<std::string> Texts(const std::vector<Finding>& findings,
                               Kind kind) {
  std::vector<std::string> texts;
  for (const Finding& f : findings) {
    if (f.kind == kind) texts.push_back(f.text);
  }
  return texts;
}

using Lines = std::vector<std::string>;

TEST(SideQuestionsForTest, NsAndSoaOfTheZone) {
  EXPECT_EQ(SideQuestionsFor("example.com."),
            (std::vector<dns::Question>{
                {"example.com.", dns::kTypeNS, dns::kClassIN},
                {"example.com.", dns::kTypeSOA, dns::kClassIN}}));
}

// The address questions are for the parent's server names inside the
// zone, each once, glued or not, in both families.
TEST(AddressQuestionsForTest, InZoneServerNamesOfTheParent) {
  const auto q = [](const std::string& name, uint16_t type) {
    return dns::Question{name, type, dns::kClassIN};
  };
  EXPECT_TRUE(AddressQuestionsFor("example.com.", nullptr).empty());
  client::Delegation parent = Parent();
  parent.servers.push_back(
      DelegatedServer("NS1.Example.com.", kParentTtl, {"192.0.2.1"}));
  parent.servers.push_back(
      DelegatedServer("ns5.sub.example.com.", kParentTtl, {}));
  std::vector<dns::Question> want;
  for (const char* name :
       {"ns1.example.com.", "ns2.example.com.", "ns5.sub.example.com."}) {
    want.push_back(q(name, dns::kTypeA));
    want.push_back(q(name, dns::kTypeAAAA));
  }
  EXPECT_EQ(AddressQuestionsFor("example.com.", &parent), want);
}

TEST(CompareWithParentTest, NsNamesOnOneSide) {
  const client::Delegation parent = Parent();
  client::SideQuery ns =
      Side("example.com.", dns::kTypeNS,
           NsReply({"NS1.example.com.", "ns2.example.com.", "ns4.example.org."},
                   kParentTtl));
  // A lame reply without NS records says nothing on the NS set.
  ns.responses.push_back(ReplyFrom("ns3.example.net.", "198.51.100.3",
                                   AuthReply("example.com.", 2, 5)));
  const std::vector<Finding> found =
      CompareWithParent(ChildStep({ns}), &parent);
  EXPECT_EQ(
      Texts(found, Kind::kNsParentOnly),
      Lines{"parent lists ns3.example.net., child does not "
            "(ns1.example.com.(192.0.2.1), ns2.example.com.(192.0.2.2))"});
  EXPECT_EQ(
      Texts(found, Kind::kNsChildOnly),
      Lines{"child lists ns4.example.org., parent does not "
            "(ns1.example.com.(192.0.2.1), ns2.example.com.(192.0.2.2))"});
  EXPECT_TRUE(Texts(found, Kind::kNsTtl).empty());
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].expected, "ns3.example.net.");
  EXPECT_EQ(found[1].found, "ns4.example.org.");
}

TEST(CompareWithParentTest, GlueAgainstTheChildsAnswers) {
  const client::Delegation parent = Parent();
  client::SideQuery a1 =
      Side("ns1.example.com.", dns::kTypeA,
           AddressReply("ns1.example.com.", dns::kTypeA, {"192.0.2.9"}));
  // Without AA a reply is not the child's own word.
  dns::Message hearsay =
      AddressReply("ns1.example.com.", dns::kTypeA, {"192.0.2.1"});
  hearsay.header.aa = false;
  a1.responses.push_back(
      ReplyFrom("ns3.example.net.", "198.51.100.3", hearsay));
  const std::vector<Finding> found = CompareWithParent(
      ChildStep(
          {Side("example.com.", dns::kTypeNS,
                NsReply({"ns1.example.com.", "ns2.example.com.",
                         "ns3.example.net."},
                        kParentTtl)),
           a1,
           Side("ns1.example.com.", dns::kTypeAAAA,
                AddressReply("ns1.example.com.", dns::kTypeAAAA, {})),
           Side("ns2.example.com.", dns::kTypeA,
                AddressReply("ns2.example.com.", dns::kTypeA, {"192.0.2.2"})),
           Side("ns2.example.com.", dns::kTypeAAAA,
                AddressReply("ns2.example.com.", dns::kTypeAAAA, {}))}),
      &parent);
  const std::string both =
      " (ns1.example.com.(192.0.2.1), ns2.example.com.(192.0.2.2))";
  EXPECT_EQ(Texts(found, Kind::kGlueParentOnly),
            (Lines{"glue for ns1.example.com. has 192.0.2.1, child's A answer "
                   "does not" +
                       both,
                   "glue for ns1.example.com. has 2001:db8::1, child's AAAA "
                   "answer does not" +
                       both}));
  EXPECT_EQ(Texts(found, Kind::kAddressChildOnly),
            Lines{"child's A answer has 192.0.2.9 for ns1.example.com., glue "
                  "does not" +
                  both});
  EXPECT_EQ(found.size(), 3u);
}

// The address side queries of the glued in-zone names, each server
// answering as the parent's glue says.
std::vector<client::SideQuery> AddressesAsGlued() {
  return {
      Side("ns1.example.com.", dns::kTypeA,
           AddressReply("ns1.example.com.", dns::kTypeA, {"192.0.2.1"})),
      Side("ns1.example.com.", dns::kTypeAAAA,
           AddressReply("ns1.example.com.", dns::kTypeAAAA, {"2001:db8::1"})),
      Side("ns2.example.com.", dns::kTypeA,
           AddressReply("ns2.example.com.", dns::kTypeA, {"192.0.2.2"})),
      Side("ns2.example.com.", dns::kTypeAAAA,
           AddressReply("ns2.example.com.", dns::kTypeAAAA, {}))};
}

// The additional section of the NS replies is compared on its own: it may
// disagree with the child's own answers, which here agree with the glue.
TEST(CompareWithParentTest, GlueAgainstTheNsRepliesAdditional) {
  const client::Delegation parent = Parent();
  dns::Message ns = NsReply(
      {"ns1.example.com.", "ns2.example.com.", "ns3.example.net."}, kParentTtl);
  ns.additional = {
      dns::MakeAddressRecord("ns1.example.com.", 300, "192.0.2.1"),
      dns::MakeAddressRecord("ns2.example.com.", 300, "192.0.2.7")};
  std::vector<client::SideQuery> side = AddressesAsGlued();
  side.push_back(Side("example.com.", dns::kTypeNS, ns));
  const std::vector<Finding> found =
      CompareWithParent(ChildStep(side), &parent);
  const std::string both =
      " (ns1.example.com.(192.0.2.1), ns2.example.com.(192.0.2.2))";
  // No AAAA in the additional section: nothing said about ns1's IPv6 glue.
  EXPECT_EQ(Texts(found, Kind::kGlueParentOnly),
            Lines{"glue for ns2.example.com. has 192.0.2.2, child's NS reply "
                  "does not" +
                  both});
  EXPECT_EQ(Texts(found, Kind::kAddressChildOnly),
            Lines{"child's NS reply has 192.0.2.7 for ns2.example.com., glue "
                  "does not" +
                  both});
  EXPECT_EQ(found.size(), 2u);
}

// A child whose NS reply carries the glue while its own answer for the
// name says otherwise is found out by the answer.
TEST(CompareWithParentTest, OwnAnswerAgainstAnAdditionalThatMatchesTheGlue) {
  const client::Delegation parent = Parent();
  dns::Message ns = NsReply(
      {"ns1.example.com.", "ns2.example.com.", "ns3.example.net."}, kParentTtl);
  ns.additional = {
      dns::MakeAddressRecord("ns1.example.com.", 300, "192.0.2.1"),
      dns::MakeAddressRecord("ns1.example.com.", 300, "2001:db8::1"),
      dns::MakeAddressRecord("ns2.example.com.", 300, "192.0.2.2")};
  const struct {
    const char* what;
    dns::Message ns2_a;
    Lines glue_only, child_only;
  } rows[] = {
      {"as glued",
       AddressReply("ns2.example.com.", dns::kTypeA, {"192.0.2.2"}),
       {},
       {}},
      {"NXDOMAIN",
       AuthReply("ns2.example.com.", dns::kTypeA, 3),
       {"glue for ns2.example.com. has 192.0.2.2, child's A answer does not "
        "(ns1.example.com.(192.0.2.1), ns2.example.com.(192.0.2.2))"},
       {}},
      {"one more address",
       AddressReply("ns2.example.com.", dns::kTypeA,
                    {"192.0.2.2", "192.0.2.8"}),
       {},
       {"child's A answer has 192.0.2.8 for ns2.example.com., glue does not "
        "(ns1.example.com.(192.0.2.1), ns2.example.com.(192.0.2.2))"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    std::vector<client::SideQuery> side = AddressesAsGlued();
    side[2] = Side("ns2.example.com.", dns::kTypeA, row.ns2_a);
    side.push_back(Side("example.com.", dns::kTypeNS, ns));
    const std::vector<Finding> found =
        CompareWithParent(ChildStep(side), &parent);
    EXPECT_EQ(Texts(found, Kind::kGlueParentOnly), row.glue_only);
    EXPECT_EQ(Texts(found, Kind::kAddressChildOnly), row.child_only);
    EXPECT_EQ(found.size(), row.glue_only.size() + row.child_only.size());
  }
}

// Without the address queries (a zone's later step) the glue is not
// compared, not even with the NS replies' additional section.
TEST(CompareWithParentTest, GlueComparedOnlyWhereTheAddressesWereAsked) {
  const client::Delegation parent = Parent();
  dns::Message ns = NsReply(
      {"ns1.example.com.", "ns2.example.com.", "ns3.example.net."}, kParentTtl);
  ns.additional = {
      dns::MakeAddressRecord("ns1.example.com.", 300, "192.0.2.9")};
  EXPECT_EQ(CompareWithParent(
                ChildStep({Side("example.com.", dns::kTypeNS, ns)}), &parent),
            std::vector<Finding>{});
}

TEST(CompareWithParentTest, ApexSoaMissingFromAnAuthoritativeNoerror) {
  const dns::Message empty = AuthReply("example.com.", dns::kTypeSOA);
  dns::Message with_soa = empty;
  with_soa.answer = {testing::SoaRecord("example.com.", 5)};
  dns::Message hearsay = empty;
  hearsay.header.aa = false;
  const struct {
    const char* what;
    dns::Message ns2;
    Lines texts;
  } rows[] = {
      {"every server",
       empty,
       {"ns1.example.com.(192.0.2.1), ns2.example.com.(192.0.2.2): "
        "authoritative NOERROR without the SOA of example.com."}},
      {"one server",
       with_soa,
       {"ns1.example.com.(192.0.2.1): authoritative NOERROR without the SOA "
        "of example.com."}},
      // Without AA or with an error status the reply is lame, not empty.
      {"not authoritative",
       hearsay,
       {"ns1.example.com.(192.0.2.1): authoritative NOERROR without the SOA "
        "of example.com."}},
      {"refused",
       AuthReply("example.com.", dns::kTypeSOA, 5),
       {"ns1.example.com.(192.0.2.1): authoritative NOERROR without the SOA "
        "of example.com."}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // ns2 answers first: the order of the exchanges is their own.
    client::SideQuery soa{
        {"example.com.", dns::kTypeSOA, dns::kClassIN}, {}, {}};
    soa.responses.push_back(
        ReplyFrom("ns2.example.com.", "192.0.2.2", row.ns2));
    soa.responses.push_back(ReplyFrom("ns1.example.com.", "192.0.2.1", empty));
    const std::vector<Finding> found =
        CompareWithParent(ChildStep({soa}), nullptr);
    EXPECT_EQ(Texts(found, Kind::kNoSoa), row.texts);
    EXPECT_EQ(found.size(), row.texts.size());
  }
}

TEST(CompareWithParentTest, NsTtlIsInformation) {
  const client::Delegation parent = Parent();
  const std::vector<std::string> names = {
      "ns1.example.com.", "ns2.example.com.", "ns3.example.net."};
  std::vector<Finding> found = CompareWithParent(
      ChildStep({Side("example.com.", dns::kTypeNS, NsReply(names, 3600))}),
      &parent);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].kind, Kind::kNsTtl);
  EXPECT_FALSE(IsFault(found[0].kind));
  EXPECT_EQ(found[0].text,
            "NS TTL: parent 172800, child 3600 (ns1.example.com.(192.0.2.1), "
            "ns2.example.com.(192.0.2.2))");
  EXPECT_EQ(found[0].expected, "172800");
  EXPECT_EQ(found[0].found, "3600");
  found = CompareWithParent(ChildStep({Side("example.com.", dns::kTypeNS,
                                            NsReply(names, kParentTtl))}),
                            &parent);
  EXPECT_TRUE(found.empty());
}

// Records whose data does not fit their type say nothing: no name, no
// address, no serial is read from them.
TEST(CompareWithParentTest, MalformedRecordsIgnored) {
  const client::Delegation parent = Parent();
  dns::Message ns = NsReply(
      {"ns1.example.com.", "ns2.example.com.", "ns3.example.net."}, kParentTtl);
  ns.answer.push_back(
      dns::Record{"example.com.", dns::kTypeNS, dns::kClassIN, 1, {3, 'n'}});
  ns.additional.push_back(dns::Record{
      "ns1.example.com.", dns::kTypeA, dns::kClassIN, 1, {192, 0, 2}});
  dns::Record soa = testing::SoaRecord("example.com.", 7);
  soa.rdata.resize(soa.rdata.size() - 1);
  dns::Message soa_reply = AuthReply("example.com.", dns::kTypeSOA);
  soa_reply.answer = {soa};
  dns::Message good_soa = soa_reply;
  good_soa.answer = {testing::SoaRecord("example.com.", 5)};
  client::SideQuery soas = Side("example.com.", dns::kTypeSOA, soa_reply);
  soas.responses.push_back(
      ReplyFrom("ns3.example.net.", "198.51.100.3", good_soa));
  EXPECT_EQ(
      CompareWithParent(
          ChildStep({Side("example.com.", dns::kTypeNS, ns), soas}), &parent),
      std::vector<Finding>{});
}

struct SerialRow {
  const char* name;
  std::vector<uint32_t> serials;  // of ns1, ns2, ns3 in order
  Lines texts;
};

TEST(CompareWithParentTest, SerialsBehindTheHighest) {
  const SerialRow rows[] = {
      {"one behind",
       {2026121501, 2026121401, 2026121501},
       {"ns2.example.com.(192.0.2.2): SOA serial 2026121401, 2 servers have "
        "2026121501"}},
      {"two behind, differently",
       {7, 5, 6},
       {"ns2.example.com.(192.0.2.2): SOA serial 5, 1 server has 7",
        "ns3.example.com.(192.0.2.3): SOA serial 6, 1 server has 7"}},
      {"the highest after wrapping around",
       {4294967280, 4294967280, 3},
       {"ns1.example.com.(192.0.2.1), ns2.example.com.(192.0.2.2): SOA "
        "serial 4294967280, 1 server has 3"}},
      {"incomparable: the most common",
       {2147483648, 0, 2147483648},
       {"ns2.example.com.(192.0.2.2): SOA serial 0, 2 servers have "
        "2147483648"}},
      {"all equal", {9, 9, 9}, {}},
  };
  for (const SerialRow& row : rows) {
    SCOPED_TRACE(row.name);
    client::SideQuery soa{
        {"example.com.", dns::kTypeSOA, dns::kClassIN}, {}, {}};
    for (std::size_t i = 0; i < row.serials.size(); ++i) {
      dns::Message m = AuthReply("example.com.", dns::kTypeSOA);
      m.answer = {testing::SoaRecord("example.com.", row.serials[i])};
      const std::string n = std::to_string(i + 1);
      soa.responses.push_back(
          ReplyFrom("ns" + n + ".example.com.", "192.0.2." + n, m));
    }
    const std::vector<Finding> found =
        CompareWithParent(ChildStep({soa}), nullptr);
    EXPECT_EQ(Texts(found, Kind::kSerial), row.texts);
    EXPECT_EQ(found.size(), row.texts.size());
  }
}

TEST(SoaSerialTest, FromWellFormedSoaOnly) {
  dns::Record soa = testing::SoaRecord("example.com.", 2026121501);
  EXPECT_EQ(SoaSerial(soa), 2026121501u);
  soa.rdata.pop_back();
  EXPECT_EQ(SoaSerial(soa), std::nullopt);
  EXPECT_EQ(SoaSerial(dns::MakeAddressRecord("example.com.", 1, "192.0.2.1")),
            std::nullopt);
}

}  // namespace
}  // namespace zorvik::check
