/*
 * Checks the weft::Context that build_context makes from the embedded assets: its identity
 * strings, its two component settings objects serialised in key order, the single
 * Brotli-compressed start page and how asset() serves it, the decoded default icon, and the
 * authority's permission manifests. The fixture builds one context per test. ContextKey passes its
 * own update key to build_context, and CreateContext goes through create_context and then checks
 * that the fault hook installed before it is still the one in place. Building the context grants
 * no command to any page.
 */
#include <brotli/decode.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "bridge/dispatch.hpp"
#include "main/context.hpp"
#include "main/main.hpp"
#include "semver/semver.hpp"
#include "test_support/files.hpp"
#include "weft/fault.hpp"

namespace halvorine {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Turns a command's snake_case name into the kebab-case used in permission identifiers: every
// underscore becomes a hyphen, so app_open_window becomes app-open-window.
std::string kebab(std::string_view command) {
  std::string text(command);
  std::replace(text.begin(), text.end(), '_', '-');
  return text;
}

class ContextTest : public ::testing::Test {
 protected:
  // gtest makes a new fixture object for each TEST_F, so every test reads a freshly built context,
  // and const keeps a test from changing it.
  const weft::Context context = build_context(embedded_assets());
};

TEST_F(ContextTest, Identity) {
  EXPECT_EQ(context.product_name, "Halvorine");
  EXPECT_EQ(context.version_text, "0.1.0");
  // The version text must also parse as semver, with empty pre-release and build parts.
  EXPECT_EQ(*semver::Version::parse(context.version_text), (semver::Version{0, 1, 0, "", ""}));
  EXPECT_EQ(context.identifier, "app.halvorine.desktop");
  EXPECT_EQ(context.description,
            "Halvorine's desktop app: the web app's dashboard and editor in their own windows");
  EXPECT_EQ(context.description.size(), 80u);
  EXPECT_FALSE(context.dev_url);
}

TEST_F(ContextTest, ComponentSettingsInKeyOrder) {
  // Exactly two components; the nullptr asserts guard the dereferences that follow.
  ASSERT_EQ(context.components.size(), 2u);
  ASSERT_NE(context.component("deep-link"), nullptr);
  // dump() is compared as one whole string, so key order and the absence of spaces are checked
  // along with the values.
  EXPECT_EQ(context.component("deep-link")->dump(), R"({"desktop":{"schemes":["halvorine"]}})");
  ASSERT_NE(context.component("updater"), nullptr);
  // The endpoint host and the public key come from build macros spliced between the literal
  // pieces, and the keys appear in alphabetical order.
  EXPECT_EQ(context.component("updater")->dump(),
            std::string(R"({"dangerousInsecureTransportProtocol":false,"endpoints":["https://)") +
                HALVORINE_UPDATE_HOST +
                R"(/desktop/stable/latest.json"],"pubkey":")" HALVORINE_UPDATE_PUBKEY
                R"(","requireSignedVersion":true,"windows":{"installMode":"passive"}})");
  // component() matches names exactly: a trailing space or a capital letter finds nothing, and so
  // do plug-in names that have no settings here.
  for (const char* other : {"single-instance", "window-state", "opener", "updater ", "Updater"}) {
    EXPECT_EQ(context.component(other), nullptr) << other;
  }
}

TEST(ContextKey, ATestBuildsOwnUpdateKeyTakesThePlaceOfTheConfiguredOne) {
  // The second argument replaces only the updater's pubkey; requireSignedVersion stays true.
  const weft::Context context = build_context(embedded_assets(), "b3duIGtleQ==");
  const auto* updater = context.component("updater");
  ASSERT_NE(updater, nullptr);
  EXPECT_EQ(updater->at("pubkey"), "b3duIGtleQ==");
  EXPECT_EQ(updater->at("requireSignedVersion"), true);
}

TEST_F(ContextTest, OneAssetTheCompressedStartPage) {
  ASSERT_EQ(context.assets.size(), 1u);
  const auto& [path, stored] = *context.assets.begin();
  EXPECT_EQ(path, "/index.html");

  const std::string page = test_support::read_file(HALVORINE_CONFIG_DIR "/assets/index.html");
  // The output buffer is only as large as the original page, and decoded_size goes in as that
  // capacity and comes back as the number of bytes written.
  std::string decoded(page.size(), '\0');
  std::size_t decoded_size = decoded.size();
  ASSERT_EQ(BrotliDecoderDecompress(stored.size(), stored.data(), &decoded_size,
                                    reinterpret_cast<std::uint8_t*>(decoded.data())),
            BROTLI_DECODER_RESULT_SUCCESS);
  EXPECT_EQ(decoded_size, page.size());
  EXPECT_EQ(decoded, page);
  // Compression must actually shrink the page.
  EXPECT_LT(stored.size(), page.size());

  // asset() hands back the decompressed bytes, not the stored ones.
  const auto served = context.asset("/index.html");
  ASSERT_TRUE(served);
  EXPECT_EQ(std::string(served->bytes.begin(), served->bytes.end()), page);
  EXPECT_FALSE(context.asset("/favicon.ico"));
  // Paths must match exactly, including the leading slash.
  EXPECT_FALSE(context.asset("index.html"));
}

TEST_F(ContextTest, DefaultWindowIcon) {
  ASSERT_TRUE(context.default_icon);
  EXPECT_EQ(context.default_icon->width, 32u);
  EXPECT_EQ(context.default_icon->height, 32u);
  ASSERT_EQ(context.default_icon->rgba.size(), 32u * 32u * 4u);
  // The mark's square is opaque in the middle and its rounded corner transparent.
  const auto alpha = [&](int x, int y) { return context.default_icon->rgba[(y * 32 + x) * 4 + 3]; };
  EXPECT_EQ(alpha(16, 16), 255);
  EXPECT_EQ(alpha(0, 0), 0);
}

TEST_F(ContextTest, AppManifestHasAllowAndDenyPerCommand) {
  const weft::Manifests& manifests = context.authority->manifests();
  ASSERT_TRUE(manifests.contains("__app-acl__"));
  const weft::Manifest& app = manifests.at("__app-acl__");
  EXPECT_FALSE(app.default_set);
  // One allow and one deny for each of 13 commands makes 26 entries; the loop checks that each
  // command in kCommands has both.
  ASSERT_EQ(app.permissions.size(), 26u);
  for (const Command& entry : kCommands) {
    const std::string_view command = entry.name;
    SCOPED_TRACE(command);
    const std::string name(command);
    // at() throws when an identifier is missing, which fails the test, and SCOPED_TRACE names the
    // command concerned.
    const weft::Permission& allow = app.permissions.at("allow-" + kebab(command));
    EXPECT_EQ(allow.identifier, "allow-" + kebab(command));
    EXPECT_THAT(allow.commands_allow, ElementsAre(name));
    EXPECT_THAT(allow.commands_deny, IsEmpty());
    const weft::Permission& deny = app.permissions.at("deny-" + kebab(command));
    EXPECT_THAT(deny.commands_allow, IsEmpty());
    EXPECT_THAT(deny.commands_deny, ElementsAre(name));
  }
  // In identifier order the allow block comes first.
  EXPECT_EQ(app.permissions.begin()->first, "allow-app-connect-open");
  EXPECT_EQ(app.permissions.rbegin()->first, "deny-app-window-toggle-maximize");
}

TEST_F(ContextTest, FrameworkManifestsAreThere) {
  const weft::Manifests& manifests = context.authority->manifests();
  EXPECT_TRUE(manifests.contains("core:window"));
  // The core:window manifest must hold the two permissions that the site page capability grants.
  EXPECT_TRUE(manifests.at("core:window").permissions.contains("allow-start-dragging"));
  EXPECT_TRUE(manifests.at("core:window").permissions.contains("allow-internal-toggle-maximize"));
}

TEST_F(ContextTest, NothingIsGrantedAtBuildTime) {
  // Neither a remote page of the site nor the local start page may call any command in main with
  // the context as built.
  const url::Url site = *url::Url::parse("https://halvorine.example/dashboard");
  const url::Url start_page = *url::Url::parse("weft://localhost/index.html");
  for (const Command& entry : kCommands) {
    const std::string_view command = entry.name;
    EXPECT_FALSE(context.authority->allows(command, site, "main")) << command;
    EXPECT_FALSE(context.authority->allows(command, start_page, "main")) << command;
  }
}

TEST(CreateContext, BuildsOnItsThreadAndPutsTheFaultHookBack) {
  int earlier_hook_calls = 0;
  // Installed before create_context; the call made through take_fault_hook below shows that this
  // hook is still the installed one afterward.
  weft::set_fault_hook([&](const weft::FaultInfo&) { ++earlier_hook_calls; });
  const weft::Context context = create_context(embedded_assets());
  EXPECT_EQ(context.version_text, "0.1.0");
  EXPECT_EQ(context.assets.size(), 1u);
  ASSERT_TRUE(context.authority);

  // take_fault_hook returns the installed hook, and one call to it must reach the earlier lambda
  // exactly once.
  weft::take_fault_hook()(weft::FaultInfo{"after", "x.cpp", 1, 1});
  EXPECT_EQ(earlier_hook_calls, 1);
}

}  // namespace
}  // namespace halvorine
