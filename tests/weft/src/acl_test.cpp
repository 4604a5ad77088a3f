#include "weft/acl.hpp"

#include <gtest/gtest.h>

#include "weft/backend.hpp"

namespace weft {
namespace {

url::Url parse(const std::string& text) {
  auto parsed = url::Url::parse(text);
  if (!parsed) throw std::runtime_error("test URL doesn't parse: " + text);
  return *parsed;
}

Manifests app_manifest() {
  Manifest app;
  app.permissions["allow-open"] = Permission{"allow-open", {"open"}, {}};
  app.permissions["deny-open"] = Permission{"deny-open", {}, {"open"}};
  app.permissions["allow-close"] = Permission{"allow-close", {"close"}, {}};
  return Manifests{{"__app-acl__", app}};
}

Capability site_pages(std::vector<std::string> permissions = {"allow-open"}) {
  Capability capability;
  capability.identifier = "site-page";
  capability.remote_urls = {"https://site.example/*"};
  capability.windows = {"main", "window-*"};
  capability.permissions = std::move(permissions);
  return capability;
}

struct Case {
  const char* page;
  const char* window;
  const char* command;
  bool allowed;
};

class AuthorityTest : public testing::TestWithParam<Case> {};

TEST_P(AuthorityTest, AdmitsOnlyMatchingPagesAndWindows) {
  Authority authority(app_manifest());
  ASSERT_TRUE(authority.add_capability(site_pages()));
  const Case& c = GetParam();
  EXPECT_EQ(authority.allows(c.command, parse(c.page), c.window), c.allowed)
      << c.page << " in " << c.window << " calling " << c.command;
}

INSTANTIATE_TEST_SUITE_P(
    Pages, AuthorityTest,
    testing::Values(Case{"https://site.example/dashboard", "main", "open", true},
                    Case{"https://site.example/", "window-2", "open", true},
                    Case{"https://SITE.example/p/1?x#y", "main", "open", true},
                    // User information is no part of the page's origin.
                    Case{"https://user:pw@site.example/dashboard", "main", "open", true},
                    Case{"https://user@site.example/", "main", "open", true},
                    Case{"https://:pw@site.example/", "main", "open", true},
                    Case{"https://user:pw@site.example.evil.example/", "main", "open", false},
                    Case{"https://site.example:443@evil.example/site.example/", "main", "open",
                         false},
                    Case{"https://user:pw@site.example:8443/", "main", "open", false},
                    // A page a script made belongs to the origin inside its address.
                    Case{"blob:https://site.example/5d2c9f0e-1b7a-4e0b-9a53-c1f0d8e2a4b6", "main",
                         "open", true},
                    Case{"blob:https://evil.example/site.example/", "main", "open", false},
                    Case{"blob:https://site.example:8443/x", "main", "open", false},
                    Case{"blob:blob:https://site.example/x", "main", "open", false},
                    Case{"blob:site.example/x", "main", "open", false},
                    Case{"weft://localhost/index.html", "main", "open", true},
                    Case{"http://weft.localhost/index.html", "main", "open", false},
                    Case{"https://weft.localhost:8443/", "main", "open", false},
                    Case{"http://localhost/index.html", "main", "open", false},
                    Case{"weft://localhost:8080/index.html", "main", "open", false},
                    Case{"weft://other/index.html", "main", "open", false},
                    Case{"https://site.example/dashboard", "main", "close", false},
                    Case{"https://site.example/dashboard", "other", "open", false},
                    Case{"https://site.example.evil.example/", "main", "open", false},
                    Case{"https://site.example@evil.example/", "main", "open", false},
                    Case{"https://site.example:8443/", "main", "open", false},
                    Case{"http://site.example/", "main", "open", false},
                    Case{"https://evil.example/site.example/", "main", "open", false},
                    Case{"ftp://weft.localhost/", "main", "open", false},
                    Case{"about:blank", "main", "open", false},
                    Case{"https://site.example/dashboard", "main", "Open", false}));

TEST(AuthorityTest, LocalPagesOnlyWhenTheFlagIsOn) {
  Authority authority(app_manifest());
  auto capability = site_pages();
  capability.local = false;
  ASSERT_TRUE(authority.add_capability(capability));
  EXPECT_FALSE(authority.allows("open", parse("weft://localhost/index.html"), "main"));
  EXPECT_TRUE(authority.allows("open", parse("https://site.example/"), "main"));
}

TEST(AuthorityTest, DenyWinsOverAllow) {
  Authority authority(app_manifest());
  ASSERT_TRUE(authority.add_capability(site_pages({"allow-open"})));
  auto denying = site_pages({"deny-open"});
  denying.identifier = "deny";
  ASSERT_TRUE(authority.add_capability(denying));
  EXPECT_FALSE(authority.allows("open", parse("https://site.example/"), "main"));
}

TEST(AuthorityTest, UnresolvedPermissionAddsNothing) {
  Authority authority(app_manifest());
  auto added = authority.add_capability(site_pages({"allow-open", "allow-missing"}));
  ASSERT_FALSE(added);
  EXPECT_EQ(added.error(), "Permission allow-missing not found");
  // The permission that did resolve was not granted either.
  EXPECT_FALSE(authority.allows("open", parse("https://site.example/"), "main"));

  auto unknown_key = authority.add_capability(site_pages({"core:nothing:allow-open"}));
  ASSERT_FALSE(unknown_key);
  EXPECT_EQ(unknown_key.error(), "Permission core:nothing:allow-open not found");
}

TEST(AuthorityTest, FrameworkPermissionsAlwaysResolve) {
  // No framework manifest given: the authority brings its own.
  Authority authority(app_manifest());
  ASSERT_TRUE(authority.add_capability(site_pages(
      {"core:window:allow-start-dragging", "core:window:allow-internal-toggle-maximize"})));
  const auto page = parse("https://site.example/");
  EXPECT_TRUE(authority.allows(kStartDraggingCommand, page, "main"));
  EXPECT_TRUE(authority.allows(kToggleMaximizeCommand, page, "main"));
  EXPECT_FALSE(authority.allows("start_dragging", page, "main"));
}

TEST(AuthorityTest, DefaultSetResolvesToItsMembers) {
  auto manifests = app_manifest();
  manifests["__app-acl__"].default_set = PermissionSet{"default", {"allow-open", "allow-close"}};
  Authority authority(manifests);
  ASSERT_TRUE(authority.add_capability(site_pages({"default"})));
  EXPECT_TRUE(authority.allows("close", parse("https://site.example/"), "main"));
}

TEST(CoreManifestsTest, HoldOnlyTheWindowDragPermissions) {
  const auto manifests = core_manifests();
  ASSERT_EQ(manifests.size(), 1u);
  const auto& window = manifests.at("core:window");
  EXPECT_FALSE(window.default_set);
  std::vector<std::string> identifiers;
  for (const auto& [identifier, permission] : window.permissions) identifiers.push_back(identifier);
  EXPECT_EQ(identifiers,
            (std::vector<std::string>{"allow-internal-toggle-maximize", "allow-start-dragging",
                                      "deny-internal-toggle-maximize", "deny-start-dragging"}));
  EXPECT_EQ(window.permissions.at("deny-start-dragging").commands_deny,
            std::vector<std::string>{std::string(kStartDraggingCommand)});
}

}  // namespace
}  // namespace weft
