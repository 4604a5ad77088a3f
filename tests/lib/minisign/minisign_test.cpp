// Keys and signatures come from the real minisign program, made afresh in a temporary
// folder for each run.
#include "minisign/minisign.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base64/base64.hpp"
#include "test_support/files.hpp"
#include "test_support/process.hpp"

namespace {

namespace fs = std::filesystem;

using test_support::read_file;
using test_support::run;
using test_support::write_file;

// Trusted comment given to the signer with -t; the tests expect verify() to hand back exactly this
// text, tabs included.
constexpr std::string_view kComment = "timestamp:1700000000\tversion:1.2.3\tfile:installer";
constexpr std::string_view kLegacyComment = "made the old way";

// A fixture whose suite setup runs the minisign program once for all tests. It makes key pairs a
// and b, an installer file, and three signature files: prehashed by a, legacy by a, and prehashed
// by b.
class MinisignTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string templ = (fs::temp_directory_path() / "minisign-test-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in the string's own buffer, so the directory's real name is read
    // back from templ; it returns nullptr if the directory cannot be made.
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    for (const char* key : {"a", "b"}) {
      // -G makes a key pair and -W leaves the secret key without a password, so no prompt blocks
      // the run.
      ASSERT_EQ(run({"minisign", "-G", "-W", "-p", (dir_ / (std::string(key) + ".pub")).string(),
                     "-s", (dir_ / (std::string(key) + ".key")).string()}),
                0);
    }
    // The explicit length 26 keeps the embedded NUL and the ten bytes after it; building from the
    // bare literal would stop at the NUL. The 100000 bytes that follow give a large body to sign.
    data_ = std::string("installer bytes\0with a NUL", 26) + std::string(100000, 'x');
    write_file(dir_ / "installer", data_);
    const auto sign = [](const char* key, const char* sig, std::vector<std::string> extra) {
      std::vector<std::string> args = {"minisign", "-S",
                                       "-s",       (dir_ / key).string(),
                                       "-m",       (dir_ / "installer").string(),
                                       "-x",       (dir_ / sig).string()};
      // Extra arguments go after the fixed ones, so each call adds only its own flags (-t for the
      // trusted comment, -l for a legacy signature).
      args.insert(args.end(), extra.begin(), extra.end());
      return run(args);
    };
    ASSERT_EQ(sign("a.key", "prehashed.sig", {"-t", std::string(kComment)}), 0);
    ASSERT_EQ(sign("a.key", "legacy.sig", {"-l", "-t", std::string(kLegacyComment)}), 0);
    ASSERT_EQ(sign("b.key", "other.sig", {}), 0);
  }

  // Deletes the whole directory with every key, signature and data file once all tests have run.
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  static std::string file(const char* name) { return read_file(dir_ / name); }

  // Decoding failure is recorded with its message, so a bad key file shows why it was refused.
  static minisign::PublicKey key(const char* name = "a.pub") {
    auto key = minisign::PublicKey::decode(file(name));
    EXPECT_TRUE(key.has_value()) << (key ? "" : key.error());
    return std::move(key).value();
  }

  // Checks a signature file's text against key a and the installer's bytes.
  static base::Result<std::string> check(std::string_view sig_text, std::string_view data = data_) {
    auto sig = minisign::Signature::decode(sig_text);
    // Decoding errors come back through the same result as verification errors, so callers see one
    // error string either way.
    if (!sig) return base::unexpected(std::move(sig).error());
    // The key is always a's, so other.sig, made with key b, reaches verify() with the wrong key.
    return minisign::verify(key(), *sig, data);
  }

  static inline fs::path dir_;
  static inline std::string data_;
};

// The file's text with line `index` (from 0) replaced.
std::string replace_line(const std::string& text, std::size_t index, const std::string& line) {
  // Lines are split on newline only: a trailing CR stays in the line, and every output line ends
  // with a newline. An index past the last line leaves the text unchanged.
  std::istringstream in(text);
  std::string out, current;
  for (std::size_t i = 0; std::getline(in, current); ++i)
    out += (i == index ? line : current) + "\n";
  return out;
}

std::string line_of(const std::string& text, std::size_t index) {
  std::istringstream in(text);
  std::string current;
  for (std::size_t i = 0; std::getline(in, current) && i < index; ++i) {
  }
  return current;
}

// Line `index` of the file decoded from Base64, changed by `edit`, encoded again.
template <class Edit>
std::string edit_binary_line(const std::string& text, std::size_t index, Edit edit) {
  // Decoding is expected to succeed, so only lines that hold Base64 are passed here.
  std::string bin = base64::decode(line_of(text, index)).value();
  edit(bin);
  return replace_line(text, index, base64::encode(bin));
}

TEST_F(MinisignTest, AcceptsBothFormsAndGivesTheTrustedComment) {
  const auto prehashed = check(file("prehashed.sig"));
  ASSERT_TRUE(prehashed.has_value()) << prehashed.error();
  EXPECT_EQ(*prehashed, kComment);

  const auto legacy = check(file("legacy.sig"));
  ASSERT_TRUE(legacy.has_value()) << legacy.error();
  EXPECT_EQ(*legacy, kLegacyComment);
}

// Every newline becomes CR LF, and one CR LF line and one bare empty line are added at the end.
TEST_F(MinisignTest, AcceptsCrLfLineEndsAndTrailingEmptyLines) {
  std::string crlf;
  for (char c : file("prehashed.sig")) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_TRUE(check(crlf + "\r\n\n").has_value());
}

TEST_F(MinisignTest, RefusesASignatureByAnotherKey) {
  EXPECT_EQ(check(file("other.sig")).error(),
            "The signature was created with a different key than the one provided");
}

// Each case is either a good signature with changed data or a signature file with one changed
// part; all must fail with the same message. tampered differs by one bit in its sixth byte.
TEST_F(MinisignTest, RefusesWhatDoesNotHold) {
  std::string tampered = data_;
  tampered[5] ^= 1;
  const std::string prehashed = file("prehashed.sig");
  const std::string cases[][2] = {
      {prehashed, tampered},
      {file("legacy.sig"), tampered},
      {prehashed, data_.substr(1)},
      {replace_line(prehashed, 2, "trusted comment: timestamp:1700000000\tversion:9.9.9"), data_},
      {edit_binary_line(prehashed, 3, [](std::string& b) { b[0] ^= 1; }), data_},
      {edit_binary_line(prehashed, 1, [](std::string& b) { b[20] ^= 1; }), data_},
      // A prehashed signature presented as a legacy one, and the other way round.
      {edit_binary_line(prehashed, 1, [](std::string& b) { b[1] = 'd'; }), data_},
      {edit_binary_line(file("legacy.sig"), 1, [](std::string& b) { b[1] = 'D'; }), data_},
  };
  for (const auto& [sig, data] : cases) {
    const auto result = check(sig, data);
    // ASSERT stops the loop at the first accepted case, so later cases are not reported after it.
    ASSERT_FALSE(result.has_value()) << sig;
    EXPECT_EQ(result.error(), "The signature verification failed") << sig;
  }
}

// Every malformed signature and key text is refused with the same encoding message, whatever part
// is wrong.
TEST_F(MinisignTest, RefusesMalformedFiles) {
  const std::string sig = file("prehashed.sig");
  const std::string malformed[] = {
      "",
      sig.substr(0, sig.size() / 2),
      sig.substr(0, sig.rfind('\n', sig.size() - 2) + 1),
      sig + "one more line\n",
      replace_line(sig, 0, "comment: x"),
      replace_line(sig, 2, "trusted: x"),
      replace_line(sig, 1, line_of(sig, 1) + "A"),
      replace_line(sig, 1, line_of(sig, 1).substr(0, 40)),
      replace_line(sig, 3, line_of(sig, 3).substr(4)),
      replace_line(sig, 3, "!" + line_of(sig, 3).substr(1)),
  };
  for (const auto& text : malformed) {
    const auto decoded = minisign::Signature::decode(text);
    ASSERT_FALSE(decoded.has_value()) << text;
    EXPECT_EQ(decoded.error(), "Invalid encoding in minisign data") << text;
  }

  const std::string pub = file("a.pub");
  const std::string bad_keys[] = {
      "",
      line_of(pub, 1),
      replace_line(pub, 0, "minisign public key"),
      replace_line(pub, 1, line_of(pub, 1).substr(4)),
      pub + "more\n",
  };
  for (const auto& text : bad_keys) {
    const auto decoded = minisign::PublicKey::decode(text);
    ASSERT_FALSE(decoded.has_value()) << text;
    EXPECT_EQ(decoded.error(), "Invalid encoding in minisign data") << text;
  }
}

// Unknown algorithm bytes get their own messages, unlike malformed text; a key and a signature
// give different ones.
TEST_F(MinisignTest, NamesUnknownAlgorithms) {
  const auto sig = minisign::Signature::decode(
      edit_binary_line(file("prehashed.sig"), 1, [](std::string& b) { b[1] = 'X'; }));
  ASSERT_FALSE(sig.has_value());
  EXPECT_EQ(sig.error(), "This signature algorithm is not supported by this implementation");

  const auto key = minisign::PublicKey::decode(
      edit_binary_line(file("a.pub"), 1, [](std::string& b) { b[1] = 'D'; }));
  ASSERT_FALSE(key.has_value());
  EXPECT_EQ(key.error(), "Unexpected signature algorithm");
}

}  // namespace
