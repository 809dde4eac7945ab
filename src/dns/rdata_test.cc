/*
 * Checks that record data is decoded from a message, printed as text and rejected when malformed,
 * with tables of hex strings as input. In the decoding tests a string goes through Bytes, is
 * placed in a small message by Read and reaches ReadRdata; the octets that come back are compared
 * and, in several tests, put into a Record for RdataText and RecordText. The printing tests skip
 * the message and build the Record straight from hex. Further tests tie these tables to the
 * declarations, so a newly declared type also needs a row here. The tests share only constant data
 * and can run in any order.
 */
#include "dns/rdata.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dns/types.h"

namespace zorvik::dns {
namespace {

// Turns hex digits into octets, two at a time, in either case: "c00C" gives 0xc0 and 0x0c. The
// digits must come without blanks or a prefix.
std::vector<uint8_t> Bytes(std::string_view hex) {
  std::vector<uint8_t> out;
  // Writing the bound as i + 1 < size keeps it right for an empty string, where size - 1 would
  // wrap round to a huge value. It also means that a lone last digit yields no octet, so table
  // entries need an even number of digits.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    // The pair is copied into a std::string because std::stoi does not take a string_view. It
    // throws when the pair does not start with a hex digit, which makes the running test fail.
    out.push_back(static_cast<uint8_t>(
        std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

// Twelve octets, the size of a DNS message header, so whatever follows starts at offset 12. The
// compression pointers in the tables below are computed from that: c00c refers to the first octet
// after the header.
constexpr std::string_view kHeader = "123481800001000100000000";

// A message of a header, `before` and the RDATA, followed by `after`;
// ReadRdata reads the RDATA of `type` at its place.
Error Read(uint16_t type, std::string_view before, std::string_view rdata,
           std::string_view after, std::vector<uint8_t>* out) {
  std::vector<uint8_t> msg = Bytes(std::string(kHeader) + std::string(before));
  // Taken before the RDATA is appended, so it is the index of the RDATA's first octet: 12 when
  // `before` is empty and 31 with the 19 octets used by the compression test.
  std::size_t offset = msg.size();
  std::vector<uint8_t> data = Bytes(rdata);
  msg.insert(msg.end(), data.begin(), data.end());
  std::vector<uint8_t> tail = Bytes(after);
  msg.insert(msg.end(), tail.begin(), tail.end());
  // The length passed covers the RDATA alone, while the span covers the whole message. That lets
  // names point back into `before`, and lets a test notice when octets of `after` are used by
  // mistake.
  return ReadRdata(type, msg, offset, data.size(), out);
}

// Looks up a type number by mnemonic so that the tables can use names. An unknown mnemonic marks
// the test as failed and names the culprit, but the test carries on.
uint16_t Type(std::string_view mnemonic) {
  std::optional<uint16_t> type = TypeFromMnemonic(mnemonic);
  // EXPECT and not ASSERT, because the fatal assertions of GoogleTest return without a value and
  // so do not compile in a function that returns one.
  EXPECT_TRUE(type.has_value()) << mnemonic;
  // Falls back to 0, which has no declaration, instead of reading an empty optional.
  return type.value_or(0);
}

// One good record: decoding `wire` has to succeed and printing the result has to give `text`. For
// example, CSYNC 00000042 0003 0004 60000008 is serial 66, flags 3 and a bitmap for window 0 of
// four octets, in which bits 1, 2 and 28 are set, hence "66 3 A NS AAAA".
struct Row {
  std::string_view type;  // mnemonic
  // Names must be written out in full here, because the same string is both the input and the
  // expected output of decoding. An empty string stands for a record without data, which is
  // printed in the generic form.
  std::string_view wire;  // RDATA in hex
  // Worked out by the rules of the type. In the first LOC row the latitude 0x8b3cf018 less 2^31 is
  // 188543000 thousandths of an arc second, or 52 22 23.000 N, and the altitude 0x009895b8 is
  // 9999800 cm counted from 100000 m below zero, or -2.00m.
  std::string_view text;
};

// Texts were checked against dnspython; where they differ on purpose:
//  - DS/CDS/DLV/TA digests, SSHFP fingerprints, TLSA/SMIMEA data, NSEC3
//    salt and next hashed owner are upper case (dnspython: lower case);
//  - GPOS strings are quoted like every other character-string (dnspython
//    writes them bare, which breaks on a blank);
//  - the TSIG error is a number (dnspython: the RCODE mnemonic), as in TKEY;
//  - OPT options are code:hex (dnspython: its own option names);
//  - base64 and hex are never split into chunks.
// MD, MF, MB, MG, MR, MINFO, SIG, KEY, NXT, EID, NIMLOC, ATMA, RKEY, TALINK,
// UINFO, UID, GID, TA and RESINFO are unknown to dnspython and follow their
// RFCs (RESINFO and UINFO as character-strings, UID and GID as numbers).
const std::vector<Row> kRows = {
    {"A", "c6336407", "198.51.100.7"},
    {"NS", "036e7331076578616d706c6503636f6d00", "ns1.example.com."},
    {"CNAME", "03777777076578616d706c6503636f6d00", "www.example.com."},
    {"SOA",
     "026e73076578616d706c6503636f6d000a686f73746d6173746572076578616d706c65036"
     "36f6d0078a3f17500001c2000000e10001275000000012c",
     "ns.example.com. hostmaster.example.com. 2024010101 7200 3600 1209600 "
     "300"},
    {"PTR", "04686f7374076578616d706c6500", "host.example."},
    {"HINFO", "095044502d31312f373009554e49582022763722",
     "\"PDP-11/70\" \"UNIX \\\"v7\\\"\""},
    {"MX", "000a046d61696c076578616d706c6503636f6d00", "10 mail.example.com."},
    {"TXT", "0b68656c6c6f20776f726c64056122625c63031b0a00",
     "\"hello world\" \"a\\\"b\\\\c\" \"\\027\\010\\000\""},
    {"TXT", "00", "\"\""},
    {"RP",
     "0561646d696e076578616d706c6503636f6d0003747874076578616d706c6503636f6d00",
     "admin.example.com. txt.example.com."},
    {"AFSDB", "000103616673076578616d706c6503636f6d00", "1 afs.example.com."},
    {"X25", "0c333131303631373030393536", "\"311061700956\""},
    {"ISDN", "0f31353038363230323830303332313703303034",
     "\"150862028003217\" \"004\""},
    {"ISDN", "0f313530383632303238303033323137", "\"150862028003217\""},
    {"RT", "000a0572656c6179076578616d706c6503636f6d00",
     "10 relay.example.com."},
    {"NSAP-PTR", "03666f6f076578616d706c6500", "foo.example."},
    {"PX",
     "000a046e657432026974000950524d442d6e6574320941444d442d7034303004432d69740"
     "0",
     "10 net2.it. PRMD-net2.ADMD-p400.C-it."},
    {"GPOS", "082d33322e36383832083131362e383635320431302e30",
     "\"-32.6882\" \"116.8652\" \"10.0\""},
    {"AAAA", "20010db8000000000000000000000001", "2001:db8::1"},
    {"AAAA", "00000000000000000000ffffc6336401", "::ffff:198.51.100.1"},
    {"LOC", "001216138b3cf018810cbce0009895b8",
     "52 22 23.000 N 4 53 32.000 E -2.00m"},
    {"LOC", "0033131389172fc470be149900988d20",
     "42 21 54.500 N 71 6 18.343 W -24.00m 30.00m 10.00m 10.00m"},
    {"LOC", "001216138000000059604e0000989680",
     "0 0 0.000 N 180 0 0.000 W 0.00m"},
    {"SRV", "0000000513c403736970076578616d706c6503636f6d00",
     "0 5 5060 sip.example.com."},
    {"NAPTR",
     "006400320173075349502b44325500045f736970045f756470076578616d706c6503636f6"
     "d00",
     "100 50 \"s\" \"SIP+D2U\" \"\" _sip._udp.example.com."},
    {"KX", "000a026b78076578616d706c6503636f6d00", "10 kx.example.com."},
    {"CERT", "00013039083082010a0282010100",
     "PKIX 12345 RSASHA256 MIIBCgKCAQEA"},
    {"CERT", "fde80001c8000102", "65000 1 200 AAEC"},
    {"DNAME", "06746172676574076578616d706c6500", "target.example."},
    {"APL", "00011503c0a82000011c83c0a826",
     "1:192.168.32.0/21 !1:192.168.38.0/28"},
    {"APL", "0002200420010db800010000", "2:2001:db8::/32 1:0.0.0.0/0"},
    {"DS", "ec4505012bb183af5f22588179a53b0a98631fad1a292118",
     "60485 5 1 2BB183AF5F22588179A53B0A98631FAD1A292118"},
    {"SSHFP",
     "0402123456789abcdef67890123456789abcdef67890123456789abcdef123456789",
     "4 2 123456789ABCDEF67890123456789ABCDEF67890123456789ABCDEF123456789"},
    {"IPSECKEY",
     "0a0102c6336402010351537986ed35533b6064478eeeb27b5bd74dae149b6e81ba3a0521a"
     "f82ab7801",
     "10 1 2 198.51.100.2 AQNRU3mG7TVTO2BkR47usntb102uFJtugbo6BSGvgqt4AQ=="},
    {"IPSECKEY",
     "0a0002010351537986ed35533b6064478eeeb27b5bd74dae149b6e81ba3a0521af82ab780"
     "1",
     "10 0 2 . AQNRU3mG7TVTO2BkR47usntb102uFJtugbo6BSGvgqt4AQ=="},
    {"IPSECKEY", "0a020220010db8000000000000000000000005010351",
     "10 2 2 2001:db8::5 AQNR"},
    {"IPSECKEY", "0a0302026777076578616d706c6503636f6d00010351",
     "10 3 2 gw.example.com. AQNR"},
    {"RRSIG",
     "000108030000012c65b98d80659200803039076578616d706c6503636f6d0074657374736"
     "9676e6174757265",
     "A 8 3 300 20240131000000 20240101000000 12345 example.com. "
     "dGVzdHNpZ25hdHVyZQ=="},
    {"NSEC",
     "04686f7374076578616d706c6503636f6d000006400100000003041b00000000000000000"
     "0000000000000000000000000000000000020",
     "host.example.com. A MX RRSIG NSEC TYPE1234"},
    {"DNSKEY",
     "0101030803010001a80020a95566ba42e886bb804cda84e47ef56dbd7aec612615552cec9"
     "06d2116d0ef207028c5",
     "257 3 8 AwEAAagAIKlVZrpC6Ia7gEzahOR+9W29euxhJhVVLOyQbSEW0O8gcCjF"},
    {"DHCID",
     "000201636fc0b8271c82825bb1ac5c41cf5351aa69b4febd94e8f17cdb95000da48c40",
     "AAIBY2/AuCccgoJbsaxcQc9TUapptP69lOjxfNuVAA2kjEA="},
    {"NSEC3",
     "0101000c04aabbccdd14174eb2409fe28bcb4887a1836f957f0a8425e27b0006400000000"
     "002",
     "1 1 12 AABBCCDD 2T7B4G4VSA5SMI47K61MV5BV1A22BOJR A RRSIG"},
    {"NSEC3", "010000000014174eb2409fe28bcb4887a1836f957f0a8425e27b",
     "1 0 0 - 2T7B4G4VSA5SMI47K61MV5BV1A22BOJR"},
    {"NSEC3PARAM", "0100000a04d399eaab", "1 0 10 D399EAAB"},
    {"NSEC3PARAM", "0100000000", "1 0 0 -"},
    {"TLSA",
     "0301010c72ac70b745ac19998811b131d662c9ac69dbdbe7cb23e5b514b56664c5d3d6",
     "3 1 1 0C72AC70B745AC19998811B131D662C9AC69DBDBE7CB23E5B514B56664C5D3D6"},
    {"SMIMEA", "0300003082", "3 0 0 3082"},
    {"HIP",
     "10020084200100107b1a74df365639cc39f1d57803010001b771ca136e4aeb5ce44333c53"
     "b3d2c13c22243851fc708bcce29f7e2eb5787b5f56ccad34f8223acc10904ddb56b2ec4a6"
     "d6232f3b50ea094f0914b3b941bbe529af582c36bbadefdaf2adaf9b4911906f5b2522603"
     "c615272b880ec8fb930cc6ee39c444daa75b1678f005a4b2499d1da5433f805c7a5ad3237"
     "acc5dd5c5e4303727673076578616d706c6503636f6d000472767332076578616d706c650"
     "3636f6d00",
     "2 200100107b1a74df365639cc39f1d578 "
     "AwEAAbdxyhNuSutc5EMzxTs9LBPCIkOFH8cIvM4p9+LrV4e19WzK00+"
     "CI6zBCQTdtWsuxKbWIy87UOoJTwkUs7lBu+Upr1gsNrut79ryra+"
     "bSRGQb1slImA8YVJyuIDsj7kwzG7jnERNqnWxZ48AWkskmdHaVDP4BcelrTI3rMXdXF5D "
     "rvs.example.com. rvs2.example.com."},
    {"NINFO", "09696e666f2068657265", "\"info here\""},
    {"CDS", "ec4505012bb183af5f22588179a53b0a98631fad1a292118",
     "60485 5 1 2BB183AF5F22588179A53B0A98631FAD1A292118"},
    {"CDNSKEY", "0101030803010001", "257 3 8 AwEAAQ=="},
    {"OPENPGPKEY", "99020d045989", "mQINBFmJ"},
    {"CSYNC", "000000420003000460000008", "66 3 A NS AAAA"},
    {"ZONEMD",
     "7848b91c0101a3b69bad980a3504e1cffcb0fd6397f93848071c93151f552ae2f6b1711d4"
     "bd2d8b39808226d7b9db71e34b72077f8fe",
     "2018031900 1 1 "
     "a3b69bad980a3504e1cffcb0fd6397f93848071c93151f552ae2f6b1711d4bd2d8b398082"
     "26d7b9db71e34b72077f8fe"},
    {"SVCB",
     "000103737663076578616d706c6503636f6d00000100060268320268330003000220fb000"
     "40008c6336401c6336402000500040045fe0d0006001020010db800000000000000000000"
     "0001ff350003657831",
     "1 svc.example.com. alpn=\"h2,h3\" port=\"8443\" "
     "ipv4hint=\"198.51.100.1,198.51.100.2\" ech=\"AEX+DQ==\" "
     "ipv6hint=\"2001:db8::1\" key65333=\"ex1\""},
    {"SVCB", "000005616c696173076578616d706c6503636f6d00",
     "0 alias.example.com."},
    {"HTTPS",
     "000100000000040001000300010003026832000200000003000201bb029b0000",
     "1 . mandatory=\"alpn,port\" alpn=\"h2\" no-default-alpn port=\"443\" "
     "key667"},
    {"HTTPS", "0001000001000803612c6203635c64",
     "1 . alpn=\"a\\\\,b,c\\\\\\\\d\""},
    {"SPF", "0b763d73706631202d616c6c", "\"v=spf1 -all\""},
    {"NID", "000a00144fffff20ee64", "10 0014:4fff:ff20:ee64"},
    {"L32", "000a0a010200", "10 10.1.2.0"},
    {"L64", "000a20010db811401000", "10 2001:0db8:1140:1000"},
    {"LP", "000a0a6c36342d7375626e6574076578616d706c6503636f6d00",
     "10 l64-subnet.example.com."},
    {"EUI48", "00005e00532a", "00-00-5e-00-53-2a"},
    {"EUI64", "00005eef1000002a", "00-00-5e-ef-10-00-00-2a"},
    {"TKEY", "086773732d74736967006553f1006553ff100003000000030001020000",
     "gss-tsig. 1700000000 1700003600 3 0 AAEC"},
    {"TSIG",
     "0b686d61632d7368613235360000006553f100012c000400010203123400000000",
     "hmac-sha256. 1700000000 300 4 AAECAw== 4660 0 0"},
    {"TSIG",
     "0b686d61632d7368613235360000006553f100012c0002000112340012000600006553f10"
     "0",
     "hmac-sha256. 1700000000 300 2 AAE= 4660 18 6 AABlU/EA"},
    {"URI",
     "000a00016674703a2f2f667470312e6578616d706c652e636f6d2f7075626c6963",
     "10 1 \"ftp://ftp1.example.com/public\""},
    {"CAA",
     "0005697373756563612e6578616d706c652e6e65743b206163636f756e743d32333031323"
     "3",
     "0 issue \"ca.example.net; account=230123\""},
    {"CAA", "8003746273556e6b6e6f776e20227822",
     "128 tbs \"Unknown \\\"x\\\"\""},
    {"AVC", "1f6170702d6e616d653a574f4c4647414e477c6170702d636c6173733a4f414d",
     "\"app-name:WOLFGANG|app-class:OAM\""},
    {"AMTRELAY", "0a8309616d7472656c617973076578616d706c6503636f6d00",
     "10 1 3 amtrelays.example.com."},
    {"AMTRELAY", "8000", "128 0 0 ."},
    {"AMTRELAY", "0a01cb00710f", "10 0 1 203.0.113.15"},
    {"AMTRELAY", "0a0220010db8000000000000000000000015", "10 0 2 2001:db8::15"},
    {"DLV", "ec4505012bb183af5f22588179a53b0a98631fad1a292118",
     "60485 5 1 2BB183AF5F22588179A53B0A98631FAD1A292118"},
    {"OPT", "0003000461626364000c0000", "3:61626364 12:"},
    {"LOC", "009900007fc73104811842710098964e",
     "1 2 3.004 S 5 6 7.089 E -0.50m 90000000.00m 0.00m 0.00m"},
    {"LOC", "00121613934fd900a69fb200ffffffff",
     "90 0 0.000 N 180 0 0.000 E 42849672.95m"},
    {"LOC", "001216136cb027017fffffff00000000",
     "89 59 59.999 S 0 0 0.001 W -100000.00m"},
    {"HTTPS",
     "000203737663076578616d706c65000001000504682233010006002000000000000000000"
     "000ffffc633640920010db800000000000000000000000200090006612062225c0a",
     "2 svc.example. alpn=\"h\\\"3\\001\" "
     "ipv6hint=\"::ffff:198.51.100.9,2001:db8::2\" key9=\"a b\\\"\\\\\\010\""},
    {"TXT", "0874616209616e64ff015c", "\"tab\\009and\\255\" \"\\\\\""},
    {"CAA", "0005696f6465666d61696c746f3a61406578616d706c652e636f6d",
     "0 iodef \"mailto:a@example.com\""},
    {"URI", "0001000068747470733a2f2f6578616d706c652e636f6d2f612062",
     "1 0 \"https://example.com/a b\""},
    {"MD", "04686f7374076578616d706c6500", "host.example."},
    {"MF", "04686f7374076578616d706c6500", "host.example."},
    {"MB", "04686f7374076578616d706c6500", "host.example."},
    {"MG", "046d626f78076578616d706c6500", "mbox.example."},
    {"MR", "046d626f78076578616d706c6500", "mbox.example."},
    {"MINFO", "02726d076578616d706c650002656d076578616d706c6500",
     "rm.example. em.example."},
    {"SIG",
     "000b08030000012c65b98d80659200803039076578616d706c6503636f6d0074657374"
     "7369676e6174757265",
     "TYPE11 8 3 300 20240131000000 20240101000000 12345 example.com. "
     "dGVzdHNpZ25hdHVyZQ=="},
    {"KEY", "0100030803010001", "256 3 8 AwEAAQ=="},
    {"NXT", "04686f7374076578616d706c65006201", "host.example. A NS SOA MX"},
    {"EID", "0123abcd", "0123abcd"},
    {"NIMLOC", "32142342", "32142342"},
    {"ATMA", "0047000580ffe1000042", "47000580ffe1000042"},
    {"ATMA", "0133353834303031323334353637", "+3584001234567"},
    {"RKEY", "0000030103010001", "0 3 1 AwEAAQ=="},
    {"TALINK", "0470726576076578616d706c6500046e657874076578616d706c6500",
     "prev.example. next.example."},
    {"UINFO", "09736f6d6520696e666f", "\"some info\""},
    {"UID", "000003e8", "1000"},
    {"GID", "ffffffff", "4294967295"},
    {"TA", "ec4505012bb183af5f22588179a53b0a98631fad1a292118",
     "60485 5 1 2BB183AF5F22588179A53B0A98631FAD1A292118"},
    {"RESINFO", "08716e616d656d696e0c6578746572723d31352d3137",
     "\"qnamemin\" \"exterr=15-17\""},
    {"OPT", "", "\\# 0"},
};

// Runs each row through the full path: decode from a message, compare the stored octets, then
// print the data alone and the whole line.
TEST(RdataTest, EveryRowDecodesAndPrints) {
  for (const Row& row : kRows) {
    // The assertions are shared by all rows, so the trace is what tells which row a failure
    // belongs to.
    SCOPED_TRACE(std::string(row.type) + " " + std::string(row.wire));
    uint16_t type = Type(row.type);
    // A fresh vector for each row, since ReadRdata appends and the octets of earlier rows would
    // otherwise still be in front.
    std::vector<uint8_t> out;
    // Octets after the RDATA belong to the next record and must stay unread.
    ASSERT_EQ(Read(type, "", row.wire, "c00c0001", &out), Error());
    // With no pointers in the input, decoding has to reproduce it octet for octet; a difference
    // means that a field was dropped, repeated or altered.
    EXPECT_EQ(out, Bytes(row.wire));
    Record rr{"owner.example.", type, kClassIN, 3600, out};
    EXPECT_EQ(RdataText(rr), row.text);
    // Empty RDATA switches the whole line to the generic form, not just its last column. The OPT
    // row without data is therefore expected as CLASS1, TYPE41 and "\# 0", whereas the other OPT
    // row has IN and OPT.
    std::string klass = row.wire.empty() ? "CLASS1" : "IN";
    std::string type_text = row.wire.empty() ? "TYPE" + std::to_string(type)
                                             : std::string(row.type);
    EXPECT_EQ(RecordText(rr), "owner.example.\t3600\t" + klass + "\t" +
                                  type_text + "\t" + std::string(row.text));
  }
}

// Guards the coverage of kRows: declaring a type without adding a row for it fails here, with the
// mnemonic in the message.
TEST(RdataTest, EveryDeclaredTypeHasARow) {
  for (const TypeDecl& decl : AllTypeDecls()) {
    std::string_view mnemonic = TypeMnemonic(decl.type);
    // Also requires each declared number to have a mnemonic, which the error prefixes and the
    // printed type column rely on. The number is shown on failure because there is no name to
    // show.
    ASSERT_FALSE(mnemonic.empty()) << decl.type;
    bool found = false;
    for (const Row& row : kRows) {
      // A row with empty data does not count, because it is printed in the generic form and so
      // exercises none of the declared fields.
      if (row.type == mnemonic && !row.wire.empty()) found = true;
    }
    EXPECT_TRUE(found) << mnemonic;
  }
}

// These types have a mnemonic but no field layout. Giving one of them a declaration would make
// ReadRdata parse its data instead of copying it, and this test would fail.
TEST(RdataTest, OpaqueTypesAreNotDeclared) {
  for (std::string_view mnemonic :
       {"None", "NULL", "UNSPEC", "NXNAME", "IXFR", "AXFR", "MAILB", "MAILA",
        "ANY", "Reserved"}) {
    // Type reports a failure of its own if the mnemonic is not known, so a misspelt name cannot
    // pass here by falling back to 0.
    EXPECT_EQ(FindTypeDecl(Type(mnemonic)), nullptr) << mnemonic;
  }
}

// One RDATA that must be refused. `error` is the complete message: usually mnemonic, declared
// field name and cause, but without the prefix when every field was read and octets are left over.
struct Malformed {
  std::string_view type;
  std::string_view wire;
  std::string_view error;
};

// Mostly cuts the data short inside a chosen field, so that the message shows which field the
// reader had reached. SOA 0000000102, for example, holds two root names and then three of the four
// octets of the serial.
TEST(RdataTest, MalformedRdata) {
  // The pointer cases depend on the RDATA starting at offset 12. The MX exchange then sits at 14,
  // so c00e points to itself, while c012 points to 18, beyond the RDATA's end at 16 but still
  // inside the message. In 000a4161 the length octet 0x41 has the top bits 01, which mark neither
  // a label nor a pointer. AMTRELAY 0a8001 has relay type 0, which takes no octets, so the last
  // one is left over.
  const std::vector<Malformed> cases = {
      {"A", "c63364", "A address: dns: buffer size too small"},
      {"A", "c6336407ff", "dns: bad rdlength"},
      {"AAAA", "20010db8", "AAAA address: dns: buffer size too small"},
      {"MX", "00", "MX preference: dns: overflow unpacking uint16"},
      {"MX", "000a", "MX exchange: dns: buffer size too small"},
      // The name's root octet lies just past the RDATA.
      {"MX", "000a03616263", "MX exchange: dns: buffer size too small"},
      {"MX", "000a03616263000000", "dns: bad rdlength"},
      {"MX", "000a4161", "MX exchange: dns: bad rdata"},
      // A pointer to itself, and one past the end of the RDATA.
      {"MX", "000ac00e", "MX exchange: dns: too many compression pointers"},
      {"MX", "000ac012", "MX exchange: dns: buffer size too small"},
      {"MX", "000ac0", "MX exchange: dns: buffer size too small"},
      {"SOA", "0000000102", "SOA serial: dns: overflow unpacking uint32"},
      {"SOA", "000000000001000000020000000300000004000000",
       "SOA minimum: dns: overflow unpacking uint32"},
      {"RRSIG", "0001", "RRSIG algorithm: dns: overflow unpacking uint8"},
      {"RRSIG", "000108", "RRSIG labels: dns: overflow unpacking uint8"},
      {"TSIG", "000000006553",
       "TSIG time signed: dns: overflow unpacking uint48"},
      {"TSIG", "0000006553f100012c0004000102",
       "TSIG mac: dns: buffer size too small"},
      {"TSIG", "0000006553f100012c00",
       "TSIG mac: dns: overflow unpacking uint16"},
      {"TXT", "0568656c6c", "TXT text: dns: buffer size too small"},
      {"TXT", "0161036263", "TXT text: dns: buffer size too small"},
      {"HINFO", "03616263", "HINFO os: dns: buffer size too small"},
      {"NAPTR", "0001000201610162", "NAPTR regexp: dns: buffer size too small"},
      {"NSEC3", "01000000", "NSEC3 salt: dns: buffer size too small"},
      {"NSEC3", "0100000002aabb05aabb",
       "NSEC3 next: dns: buffer size too small"},
      {"TKEY", "00000000010000000200030000000501",
       "TKEY key: dns: buffer size too small"},
      {"IPSECKEY", "0a0102c63364",
       "IPSECKEY gateway: dns: buffer size too small"},
      {"IPSECKEY", "0a0302036177",
       "IPSECKEY gateway: dns: buffer size too small"},
      {"AMTRELAY", "0a02c633", "AMTRELAY relay: dns: buffer size too small"},
      {"AMTRELAY", "0a8001", "dns: bad rdlength"},
      {"HIP", "1002", "HIP keys: dns: overflow unpacking uint16"},
      {"HIP", "100200040102", "HIP keys: dns: buffer size too small"},
      {"LOC", "0012161389", "LOC location: dns: buffer size too small"},
      {"SRV", "00000005", "SRV port: dns: overflow unpacking uint16"},
      {"CAA", "0005697373", "CAA tag: dns: buffer size too small"},
      {"EUI48", "00005e0053", "EUI48 address: dns: buffer size too small"},
      {"L64", "000a20010db81140", "L64 locator: dns: buffer size too small"},
      {"UID", "0001", "UID uid: dns: overflow unpacking uint32"},
  };
  for (const Malformed& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::string(c.wire));
    // Starts with a marker octet, so the check below can tell an untouched vector from one that
    // was cleared or extended.
    std::vector<uint8_t> out = {0xAA};
    // Octets after the RDATA must never be taken for part of it.
    Error e = Read(Type(c.type), "", c.wire, "00000000000000000000", &out);
    // Compares the whole text, which pins down the declared field name as well as the cause.
    EXPECT_EQ(e.message(), c.error);
    // A failed read must leave `out` as it was. In MX 000a the preference is complete before the
    // exchange fails, and its two octets must not stay behind.
    EXPECT_EQ(out, std::vector<uint8_t>{0xAA});
  }
}

// The stated range must lie inside the message, and this is reported without a type or field
// prefix.
TEST(RdataTest, RdataPastTheMessageEnd) {
  std::vector<uint8_t> msg = Bytes("0000000a");
  std::vector<uint8_t> out;
  // Three octets from offset 2 would end at 5, one more than the four that exist.
  EXPECT_EQ(ReadRdata(kTypeMX, msg, 2, 3, &out).message(),
            "dns: overflowing header size");
  // Even a length of 0 is refused when the offset itself lies past the end.
  EXPECT_EQ(ReadRdata(kTypeMX, msg, 5, 0, &out).message(),
            "dns: overflowing header size");
  EXPECT_TRUE(out.empty());
}

// Data of types without a declaration has to come through unchanged. It starts with c00c, which in
// a name would be a pointer and here would even point to itself, so any attempt to expand it would
// fail or change the octets. The numbers include both ends of the range and gaps between declared
// types, such as 103 and 259.
TEST(RdataTest, UnknownTypesAreCopied) {
  for (uint16_t type : {0, 10, 11, 103, 128, 255, 259, 65280, 65535}) {
    std::vector<uint8_t> out;
    ASSERT_EQ(Read(type, "", "c00c0003ff", "", &out), Error()) << type;
    EXPECT_EQ(out, Bytes("c00c0003ff")) << type;
  }
}

// One RDATA with pointers: `uncompressed` is what decoding must store, and `text` is printed from
// that stored form.
struct Compressed {
  std::string_view type;
  std::string_view rdata;  // refers to example.com. at offset 12
  std::string_view uncompressed;
  std::string_view text;
};

// A pointer is two octets with the top two bits set and the offset in the rest, so c00c means 12
// and c019 means 25. The CNAME case needs two hops: the name at 25 holds the label www and then
// points on to 12.
TEST(RdataTest, CompressedNamesAreWrittenOut) {
  // example.com. at offset 12, then www.example.com. at 25.
  constexpr std::string_view kBefore =
      "076578616d706c6503636f6d00"
      "03777777c00c";
  // Several cases have fields after the compressed name. Reading must then go on directly behind
  // the two pointer octets and not behind the name they lead to: in RRSIG the final 01 is the
  // signature, and in SOA the second name and five numbers follow. Names can also begin with
  // labels of their own, as in 046d61696cc00c for mail.example.com.
  const std::vector<Compressed> cases = {
      {"MX", "000ac00c", "000a076578616d706c6503636f6d00", "10 example.com."},
      {"MX", "0014046d61696cc00c", "0014046d61696c076578616d706c6503636f6d00",
       "20 mail.example.com."},
      {"CNAME", "c019", "03777777076578616d706c6503636f6d00",
       "www.example.com."},
      {"SOA",
       "026e73c00c0a686f73746d6173746572c00c00000001000000020000000300000004000"
       "00005",
       "026e73076578616d706c6503636f6d000a686f73746d6173746572076578616d706c65"
       "03636f6d000000000100000002000000030000000400000005",
       "ns.example.com. hostmaster.example.com. 1 2 3 4 5"},
      {"SRV", "000a0014140003736970c00c",
       "000a0014140003736970076578616d706c6503636f6d00",
       "10 20 5120 sip.example.com."},
      {"RRSIG", "00010d0200000e1065b98d806592008004d2c00c01",
       "00010d0200000e1065b98d806592008004d2076578616d706c6503636f6d0001",
       "A 13 2 3600 20240131000000 20240101000000 1234 example.com. AQ=="},
  };
  for (const Compressed& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::string(c.rdata));
    std::vector<uint8_t> out;
    ASSERT_EQ(Read(Type(c.type), kBefore, c.rdata, "", &out), Error());
    // The stored data is usually longer than what was read: the first MX case grows from 4 octets
    // to 15.
    EXPECT_EQ(out, Bytes(c.uncompressed));
    // Prints from `out`, because a Record carries no message in which a pointer could be followed.
    // An MX that still contains c00c is expected in the generic form by a later test.
    EXPECT_EQ(RdataText(Record{"x.", Type(c.type), kClassIN, 0, out}), c.text);
  }
}

// Covers octets that would be ambiguous inside a printed name.
TEST(RdataTest, NamesWithEscapes) {
  // Labels holding NUL, a dot, a quote, a blank, DEL and a backslash.
  std::vector<uint8_t> out;
  // The label is seven octets long: 61 00 2e 22 20 7f 5c.
  ASSERT_EQ(
      Read(kTypeMX, "", "000a0761002e22207f5c076578616d706c6500", "", &out),
      Error());
  // Unprintable octets become a backslash and three decimal digits, so 00 gives \000 and 7f gives
  // \127, while the dot, quote, blank and backslash get a backslash in front. An unescaped dot
  // would look like the end of the label. The owner is already in text form and must come out
  // unchanged, not escaped a second time.
  EXPECT_EQ(
      RecordText(Record{"a\\.b.example.", kTypeMX, kClassIN, 60, out}),
      "a\\.b.example.\t60\tIN\tMX\t10 a\\000\\.\\\"\\ \\127\\\\.example.");
}

// Type and class are plain numbers here because many of the values used have no mnemonic. `line`
// is the expected output from the class onwards; owner and TTL are fixed by the test and added
// there.
struct Generic {
  uint16_t type;
  uint16_t klass;
  std::string_view wire;
  std::string_view line;
};

// Covers the fallback to "\# length hex", used for types without a declaration, for empty data and
// for data that breaks the rules of its type. Class and type then turn numeric as well, so even
// class 1 is written CLASS1. The length is decimal and the hex lower case, whatever the case of
// the input.
TEST(RdataTest, GenericForm) {
  // Most of the declared types fail by one broken rule. In the APL cases 0003 is a family other
  // than 1 and 2, 0x21 is a prefix of 33 bits for IPv4, and the lengths 5 and 4 are more than an
  // IPv4 address has and more than the octets that follow. The long NSEC bitmap gives its window
  // 0x21, or 33, octets. In HTTPS 0001000000000200010003000201bb the mandatory list names key 1,
  // but only key 3 is present.
  const std::vector<Generic> cases = {
      // Types without a declaration, with and without a mnemonic.
      {10, 1, "0001ff", "CLASS1\tTYPE10\t\\# 3 0001ff"},
      {11, 1, "c633640706", "CLASS1\tTYPE11\t\\# 5 c633640706"},
      {103, 3, "00", "CLASS3\tTYPE103\t\\# 1 00"},
      {128, 1, "", "CLASS1\tTYPE128\t\\# 0"},
      {255, 255, "abcd", "CLASS255\tTYPE255\t\\# 2 abcd"},
      {65280, 1, "0A0B", "CLASS1\tTYPE65280\t\\# 2 0a0b"},
      // Empty RDATA of a declared type.
      {kTypeA, 1, "", "CLASS1\tTYPE1\t\\# 0"},
      {kTypeMX, 254, "", "CLASS254\tTYPE15\t\\# 0"},
      // Declared types whose data does not fit the declaration.
      {kTypeA, 1, "c6336407ff", "CLASS1\tTYPE1\t\\# 5 c6336407ff"},
      {kTypeAAAA, 1, "20010db8", "CLASS1\tTYPE28\t\\# 4 20010db8"},
      {kTypeMX, 1, "000ac00c", "CLASS1\tTYPE15\t\\# 4 000ac00c"},
      {kTypeMX, 1, "000a0161", "CLASS1\tTYPE15\t\\# 4 000a0161"},
      {29, 1, "0112161389", "CLASS1\tTYPE29\t\\# 5 0112161389"},
      {29, 1, "001a16138b3cf018810cbce0009895b8",  // size base 10
       "CLASS1\tTYPE29\t\\# 16 001a16138b3cf018810cbce0009895b8"},
      {29, 1, "0012161300000000810cbce0009895b8",  // latitude beyond 90
       "CLASS1\tTYPE29\t\\# 16 0012161300000000810cbce0009895b8"},
      {42, 1, "00031503c0a820", "CLASS1\tTYPE42\t\\# 7 00031503c0a820"},
      {42, 1, "00011505c0a8200001", "CLASS1\tTYPE42\t\\# 9 00011505c0a8200001"},
      {42, 1, "00012103c0a820", "CLASS1\tTYPE42\t\\# 7 00012103c0a820"},
      {42, 1, "00011504c0a820", "CLASS1\tTYPE42\t\\# 7 00011504c0a820"},
      // SVCB: keys out of order, a bad port, no-default-alpn without alpn,
      // a mandatory key that is absent, an empty ALPN id.
      {64, 1, "000100000300020050000100030268",
       "CLASS1\tTYPE64\t\\# 15 000100000300020050000100030268"},
      {64, 1, "00010000030003005000",
       "CLASS1\tTYPE64\t\\# 10 00010000030003005000"},
      {65, 1, "000100000200000003000201bb",
       "CLASS1\tTYPE65\t\\# 13 000100000200000003000201bb"},
      {65, 1, "0001000000000200010003000201bb",
       "CLASS1\tTYPE65\t\\# 15 0001000000000200010003000201bb"},
      {65, 1, "000100000100020268", "CLASS1\tTYPE65\t\\# 9 000100000100020268"},
      {65, 1, "0001000001000100", "CLASS1\tTYPE65\t\\# 8 0001000001000100"},
      // NSEC bitmaps: an empty window, a window over 32 octets, windows
      // out of order.
      {47, 1, "000000", "CLASS1\tTYPE47\t\\# 3 000000"},
      {47, 1,
       "00002140000000000000000000000000000000000000000000000000000000000000000"
       "1",
       "CLASS1\tTYPE47\t\\# 36 "
       "00002140000000000000000000000000000000000000000000000000000000000000000"
       "1"},
      {47, 1, "00010140000140", "CLASS1\tTYPE47\t\\# 7 00010140000140"},
      // NSEC3 with an empty next hashed owner.
      {50, 1, "0100000000000006400000000002",
       "CLASS1\tTYPE50\t\\# 14 0100000000000006400000000002"},
      // CAA tags that are empty or not alphanumeric.
      {257, 1, "000076", "CLASS1\tTYPE257\t\\# 3 000076"},
      {257, 1, "0002612d76", "CLASS1\tTYPE257\t\\# 5 0002612d76"},
      // IPSECKEY and AMTRELAY with unknown gateway types.
      {45, 1, "0a0402c6336402", "CLASS1\tTYPE45\t\\# 7 0a0402c6336402"},
      {260, 1, "0a04c6336402", "CLASS1\tTYPE260\t\\# 6 0a04c6336402"},
      // ATMA: E.164 with a non-digit, an unknown format.
      {34, 1, "01333541", "CLASS1\tTYPE34\t\\# 4 01333541"},
      {34, 1, "023335", "CLASS1\tTYPE34\t\\# 3 023335"},
      // NXT bitmap over 16 octets.
      {30, 1, "000000000000000000000000000000000000",
       "CLASS1\tTYPE30\t\\# 18 000000000000000000000000000000000000"},
      // OPT with an option longer than the data.
      {41, 1, "000a0008aabb", "CLASS1\tTYPE41\t\\# 6 000a0008aabb"},
  };
  for (const Generic& c : cases) {
    SCOPED_TRACE(std::string(c.wire));
    // Builds the record directly, without ReadRdata, which would refuse some of these data before
    // they could be printed.
    Record rr{"g.example.", c.type, c.klass, 7, Bytes(c.wire)};
    EXPECT_EQ(RecordText(rr), "g.example.\t7\t" + std::string(c.line));
    // RdataText must agree with the last column of the line. Cutting at the last tab works because
    // the generic form separates its parts by blanks.
    EXPECT_EQ(RdataText(rr), c.line.substr(c.line.rfind('\t') + 1));
  }
}

// The counterpart for data that fits its type: the type column keeps its mnemonic and only a class
// without one is written as CLASSnnn. Class 254 gives NONE here, while the same class with empty
// MX data gives CLASS254 in the generic test.
TEST(RdataTest, ClassAndTypeFields) {
  // Class 255 is expected as CLASS255 and not as a name. The TXT case holds one string of length
  // 0, which prints as a pair of quotes and differs from having no data at all. In the OPT case
  // 000c is option code 12 and 0000 its length, so nothing follows the colon.
  const std::vector<Generic> cases = {
      {kTypeA, 1, "cb007101", "IN\tA\t203.0.113.1"},
      {kTypeA, 3, "cb007101", "CH\tA\t203.0.113.1"},
      {kTypeA, 255, "cb007101", "CLASS255\tA\t203.0.113.1"},
      {kTypeA, 254, "cb007101", "NONE\tA\t203.0.113.1"},
      {kTypeA, 4096, "cb007101", "CLASS4096\tA\t203.0.113.1"},
      {kTypeTXT, 2, "00", "CS\tTXT\t\"\""},
      {kTypeOPT, 4096, "000c0000", "CLASS4096\tOPT\t12:"},
  };
  for (const Generic& c : cases) {
    // The TTL is the largest 32-bit value, so printing it through a signed type would show -1 and
    // fail.
    Record rr{"c.example.", c.type, c.klass, 4294967295u, Bytes(c.wire)};
    EXPECT_EQ(RecordText(rr), "c.example.\t4294967295\t" + std::string(c.line));
  }
}

}  // namespace
}  // namespace zorvik::dns
