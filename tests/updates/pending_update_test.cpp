/*
 * Tests the holder for a downloaded update waiting to be installed. store replaces whatever waits,
 * and ready reports the waiting version without changing it. install takes the update out, hands
 * it to an installer function with the requested relaunch flag, and puts it back if the installer
 * fails. A fake installer records each call, and can look at the holder or run a hook from inside
 * the install. The last test uses the default-constructed holder, whose installer refuses
 * unrecognised bytes.
 */
#include "updates/pending_update.hpp"
#include "test_support/byte_buffer.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace halvorine::updates {
namespace {

// The product name is fixed so only the version varies between cases.
Update update(std::string version) {
  Update u;
  u.product_name = "Halvorine";
  u.version = std::move(version);
  return u;
}

std::vector<std::uint8_t> bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

ByteBuffer buffer(const std::string& text) {
  return test_support::buffer_copy_of(bytes(text));
}

// An installer that records what it was given and fails or "succeeds" (returns, as
// an install that does not end the process would).
struct FakeInstaller {
  int calls = 0;
  std::optional<std::string> version;
  std::vector<std::uint8_t> bytes;
  bool relaunch = false;
  // Filled only when slot is set: what ready() reported from inside the installer call.
  std::optional<std::string> ready_during_install;
  std::optional<std::string> error;
  // Assigned after the PendingUpdate is built, which is why the lambda reads it through this at
  // call time.
  PendingUpdate* slot = nullptr;
  std::function<void()> during;

  // The lambda captures this, so the fake must outlive the holder that keeps the installer; each
  // test declares the fake first so it is destroyed last. The error is returned after recording,
  // so a failing call is still counted.
  Installer installer() {
    return [this](const Update& u, std::span<const std::uint8_t> b) -> base::Result<void> {
      ++calls;
      version = u.version;
      bytes.assign(b.begin(), b.end());
      relaunch = u.relaunch;
      if (slot != nullptr) ready_during_install = slot->ready();
      if (during) during();
      if (error) return base::unexpected(*error);
      return {};
    };
  }
};

TEST(PendingUpdate, EmptyAtStart) {
  PendingUpdate pending;
  EXPECT_EQ(pending.ready(), std::nullopt);
}

// With nothing waiting, install succeeds without calling the installer.
TEST(PendingUpdate, InstallWithNothingWaitingDoesNothing) {
  FakeInstaller fake;
  PendingUpdate pending(fake.installer());
  EXPECT_TRUE(pending.install(true));
  EXPECT_EQ(fake.calls, 0);
  EXPECT_EQ(pending.ready(), std::nullopt);
}

TEST(PendingUpdate, StoreReplacesWhatWaits) {
  PendingUpdate pending;
  pending.store(update("1.0.0"), buffer("first"));
  EXPECT_EQ(pending.ready(), "1.0.0");
  pending.store(update("1.1.0"), buffer("second"));
  EXPECT_EQ(pending.ready(), "1.1.0");
  EXPECT_EQ(pending.ready(), "1.1.0");  // reading changes nothing
}

// Run with both relaunch values, since the flag passed to install overrides what the stored update
// carried.
TEST(PendingUpdate, InstallTakesTheUpdateOutAndSetsRelaunch) {
  for (const bool relaunch : {true, false}) {
    FakeInstaller fake;
    PendingUpdate pending(fake.installer());
    fake.slot = &pending;
    pending.store(update("1.1.0"), buffer("second"));
    EXPECT_TRUE(pending.install(relaunch));
    EXPECT_EQ(fake.calls, 1);
    EXPECT_EQ(fake.version, "1.1.0");
    EXPECT_EQ(fake.bytes, bytes("second"));
    EXPECT_EQ(fake.relaunch, relaunch);
    EXPECT_EQ(fake.ready_during_install, std::nullopt);  // the slot is empty while it runs
    EXPECT_EQ(pending.ready(), std::nullopt);
  }
}

// After a failure, the same bytes wait again. The retry with relaunch false fails too, bringing
// the call count to 2.
TEST(PendingUpdate, FailedInstallPutsTheUpdateBack) {
  FakeInstaller fake;
  fake.error = "invalid updater binary format";
  PendingUpdate pending(fake.installer());
  pending.store(update("1.1.0"), buffer("xx"));
  const auto installed = pending.install(true);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "invalid updater binary format");
  EXPECT_EQ(pending.ready(), "1.1.0");
  // A later install tries again with the same bytes.
  EXPECT_FALSE(pending.install(false));
  EXPECT_EQ(fake.calls, 2);
  EXPECT_EQ(fake.bytes, bytes("xx"));
}

// The hook stores 2.0.0 while the slot is empty mid-install. The put-back after failure overwrites
// it with 1.1.0, so the newer update is lost.
TEST(PendingUpdate, PutBackReplacesAnUpdateStoredDuringTheInstall) {
  FakeInstaller fake;
  fake.error = "failed";
  PendingUpdate pending(fake.installer());
  fake.during = [&] { pending.store(update("2.0.0"), buffer("newer")); };
  pending.store(update("1.1.0"), buffer("older"));
  EXPECT_FALSE(pending.install(true));
  EXPECT_EQ(pending.ready(), "1.1.0");
}

TEST(PendingUpdate, RealInstallerRefusesUnknownBytesAndKeepsTheUpdate) {
  PendingUpdate pending;
  pending.store(update("1.1.0"), buffer("not an installer"));
  const auto installed = pending.install(false);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "invalid updater binary format");
  EXPECT_EQ(pending.ready(), "1.1.0");
}

}  // namespace
}  // namespace halvorine::updates
