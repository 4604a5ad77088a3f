// The piece-by-piece verifier against verify(), with keys and signatures made by the real
// minisign program: whatever the pieces, the verdict is the one verify() gives for the
// whole data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "minisign/minisign.hpp"
#include "test_support/files.hpp"
#include "test_support/process.hpp"
#include "test_support/temp_folder.hpp"

namespace {

using test_support::read_file;
using test_support::write_file;

// A verdict as text, so that two can be compared whole.
std::string verdict(const base::Result<std::string>& result) {
  return result ? "accepted: " + *result : "refused: " + result.error();
}

class Verifier : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = std::make_unique<test_support::TempFolder>();
    for (const char* key : {"a", "b"}) {
      ASSERT_EQ(test_support::run({"minisign", "-G", "-W", "-p", path(key + std::string(".pub")),
                                   "-s", path(key + std::string(".key"))}),
                0);
    }
    // Longer than two BLAKE2b blocks of 128 bytes, so that pieces end inside, on and
    // across block boundaries.
    data_ = std::string("MZ\0\x01", 4);
    for (int i = 0; data_.size() < 300; ++i) data_ += static_cast<char>(i * 37 + 11);
    write_file(path("data"), data_);
    write_file(path("empty"), "");
    const auto sign = [](const char* key, const char* file, const char* sig, bool legacy) {
      std::vector<std::string> args = {"minisign", "-S", "-s",      path(key), "-m",
                                       path(file), "-x", path(sig), "-t",      "version:1.0.0"};
      if (legacy) args.emplace_back("-l");
      return test_support::run(args);
    };
    ASSERT_EQ(sign("a.key", "data", "prehashed.sig", false), 0);
    ASSERT_EQ(sign("a.key", "data", "legacy.sig", true), 0);
    ASSERT_EQ(sign("a.key", "empty", "empty.sig", false), 0);
    ASSERT_EQ(sign("a.key", "empty", "empty-legacy.sig", true), 0);
    ASSERT_EQ(sign("b.key", "data", "other.sig", false), 0);
  }

  static void TearDownTestSuite() { folder_.reset(); }

  static std::string path(const std::string& name) { return (folder_->path() / name).string(); }

  static minisign::Signature signature(const char* name) {
    return minisign::Signature::decode(read_file(path(name))).value();
  }

  static inline std::unique_ptr<test_support::TempFolder> folder_;
  static inline std::string data_;
};

TEST_F(Verifier, AnySplitGivesTheVerdictOfTheWholeData) {
  std::string tampered = data_;
  tampered[200] ^= 0x01;
  const struct {
    const char* signature;
    std::string data;
    bool accepted;
  } cases[] = {
      {"prehashed.sig", data_, true},
      {"legacy.sig", data_, true},
      {"empty.sig", "", true},
      {"empty-legacy.sig", "", true},
      {"prehashed.sig", tampered, false},
      {"legacy.sig", tampered, false},
      // A body that ended early.
      {"prehashed.sig", data_.substr(0, 256), false},
      {"legacy.sig", data_.substr(0, 256), false},
      {"prehashed.sig", "", false},
      {"empty.sig", "x", false},
      {"other.sig", data_, false},
  };
  const auto key = minisign::PublicKey::decode(read_file(path("a.pub"))).value();
  for (const auto& c : cases) {
    const auto sig = signature(c.signature);
    const std::string whole = verdict(minisign::verify(key, sig, c.data));
    EXPECT_EQ(whole.starts_with("accepted: "), c.accepted) << c.signature << ": " << whole;
    // A cut at every place, each followed by a second cut at once (an empty piece), one
    // byte later, or one BLAKE2b block later.
    const std::size_t n = c.data.size();
    for (std::size_t first = 0; first <= n; ++first) {
      for (const std::size_t gap : {0, 1, 128}) {
        const std::size_t second = std::min(n, first + gap);
        minisign::Verifier verifier(key, sig);
        EXPECT_EQ(verifier.hashes_pieces(),
                  std::string_view(c.signature).find("legacy") == std::string_view::npos);
        const std::string_view data = c.data;
        verifier.add(data.substr(0, first));
        verifier.add(data.substr(first, second - first));
        verifier.add(data.substr(second));
        ASSERT_EQ(verdict(verifier.finish(data)), whole)
            << c.signature << " cut at " << first << " and " << second;
      }
    }
  }
}

}  // namespace
