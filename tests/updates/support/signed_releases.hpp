// A suite's peers for installers that are downloaded and checked: one update
// server and two minisign keys, of which the app under test trusts `key_` only.
// They are made once for the suite (starting the server and making keys are the
// slow parts), so each test uses paths of its own on the server.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "support.hpp"

namespace updates_test {

class SignedReleases : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<UpdateServer>();
    key_ = std::make_unique<MinisignKey>();
    other_key_ = std::make_unique<MinisignKey>();
  }
  static void TearDownTestSuite() {
    server_.reset();
    key_.reset();
    other_key_.reset();
  }

  static inline std::unique_ptr<UpdateServer> server_;
  static inline std::unique_ptr<MinisignKey> key_;
  static inline std::unique_ptr<MinisignKey> other_key_;
};

}  // namespace updates_test
