#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "dns/base_encoding.h"
#include "dnssec/algorithms.h"
#include "dnssec/crypto.h"

namespace zorvik::dnssec {
namespace {

// A configuration that lets libcrypto fetch only FIPS implementations,
// which it does not have here: read, it would fail every digest.
constexpr char kFipsOnlyConfig[] =
    "openssl_conf = init\n"
    "[init]\n"
    "alg_section = algorithms\n"
    "[algorithms]\n"
    "default_properties = fips=yes\n";

// The SHA-256 of "abc" (FIPS 180-2 appendix B.1), in hex.
constexpr char kSha256OfAbc[] =
    "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

std::string DigestHex(uint8_t type, const std::string& text) {
  const std::vector<uint8_t> data(text.begin(), text.end());
  const std::optional<std::vector<uint8_t>> digest = Digest(type, data);
  return digest ? dns::HexText(*digest) : "(none)";
}

// libcrypto's state is the process's: this test has a binary of its own
// (the other DNSSEC tests sign zones as they load), and the check runs in
// a process of its own (a death test re-executes the binary), where the
// first digest is the first use of libcrypto and the configuration named
// by OPENSSL_CONF would be read then if it were read at all.
TEST(CryptoDeathTest, LibcryptoReadsNoConfigurationFile) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string path = ::testing::TempDir() + "fips_only_openssl.cnf";
  std::ofstream(path) << kFipsOnlyConfig;
  EXPECT_EXIT(
      {
        setenv("OPENSSL_CONF", path.c_str(), 1);
        const std::string got = DigestHex(kDigestSha256, "abc");
        std::fprintf(stderr, "digest %s\n", got.c_str());
        std::exit(got == kSha256OfAbc ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "digest ba7816bf");
  std::remove(path.c_str());
}

}  // namespace
}  // namespace zorvik::dnssec
