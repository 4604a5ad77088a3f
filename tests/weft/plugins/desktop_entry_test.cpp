// The scheme handler's desktop entry and its default in mimeapps.list.
#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>

#include "desktop_entry.hpp"
#include "test_support/file_watch.hpp"
#include "test_support/temp_folder.hpp"

namespace weft::plugins {
namespace {

using test_support::TempFolder;

// Each path comes back inside double quotes, escaped in two passes. For `/a"b`, the quote first
// becomes `\"`, and the value's escaping then doubles that backslash, giving `"/a\\"b"`. A `%` is
// doubled so that `/%u` in a path stays literal text and is not read as a field code. A real
// newline or tab becomes the two characters `\n` or `\t`.
TEST(ExecArgument, QuotesEscapesAndEscapesAgain) {
  const std::pair<std::string, std::string> cases[] = {
      {"/usr/bin/app", R"("/usr/bin/app")"},
      {"/opt/My App/app", R"("/opt/My App/app")"},
      // '"' '`' '$' '\' take a backslash; the value's own escaping then doubles
      // every backslash.
      {R"(/a"b)", R"("/a\\"b")"},
      {"/a`b$c", R"("/a\\`b\\$c")"},
      {R"(/a\b)", R"("/a\\\\b")"},
      {"/100%/%u", R"("/100%%/%%u")"},
      {"/a\nb\tc", R"("/a\nb\tc")"},
      {"/caf\xc3\xa9", "\"/caf\xc3\xa9\""},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(exec_argument(path).value(), expected);
  // Each of these paths gives no argument at all rather than a quoted one.
  for (const std::string path : {"/a\x01", "/a\x7f", "/\xff", "/\xc3", "/\xed\xa0\x80"}) {
    EXPECT_FALSE(exec_argument(path)) << path;
  }
}

// Exec is the quoted program followed by `%u`, so the link is passed as exactly one extra
// argument. MimeType ties the entry to the scheme, and the expected text fixes both the order of
// the keys and the trailing newline.
TEST(SchemeHandlerEntry, NamesTheSchemeAndPassesTheLinkAlone) {
  EXPECT_EQ(scheme_handler_entry("Halvorine", "/opt/app", "halvorine").value(),
            "[Desktop Entry]\nType=Application\nName=Halvorine\nExec=\"/opt/app\" %u\n"
            "Terminal=false\nNoDisplay=true\nMimeType=x-scheme-handler/halvorine;\n");
}

// GLib reads the entry and starts the program with a link: the program's path
// and the link each arrive whole, as one argument.
TEST(SchemeHandlerEntry, GLibStartsTheProgramWithTheLinkAsOneArgument) {
  // The folder and program names hold a quote, `$`, backticks, a backslash and spaces, so a launch
  // only works if every escape in the Exec line is right.
  TempFolder temp;
  const auto folder = temp.path() / "odd \"dir\" $HOME `x` \\ y";
  std::filesystem::create_directories(folder);
  const auto program = folder / "run me";
  const auto out = temp.path() / "args";
  // The script prints `$0` and then each argument on its own line, into a `.tmp` file that it then
  // renames. The output file only appears once it is complete, so the test never reads half of it.
  std::ofstream(program)
      << "#!/bin/sh\nfor a in \"$0\" \"$@\"; do printf '%s\\n' \"$a\"; done > "
         "\"$WEFT_TEST_OUT.tmp\" && mv \"$WEFT_TEST_OUT.tmp\" \"$WEFT_TEST_OUT\"\n";
  chmod(program.c_str(), 0755);
  // The launched program inherits this variable, which is how the script learns where to write.
  setenv("WEFT_TEST_OUT", out.c_str(), 1);

  const std::string entry = scheme_handler_entry("Test", program.string(), "weftest").value();
  GKeyFile* file = g_key_file_new();
  ASSERT_TRUE(
      g_key_file_load_from_data(file, entry.c_str(), entry.size(), G_KEY_FILE_NONE, nullptr));
  GDesktopAppInfo* info = g_desktop_app_info_new_from_keyfile(file);
  ASSERT_NE(info, nullptr) << "GLib refused the entry";
  // The link has a space, `&`, `$` and both kinds of quote, so any shell splitting or expansion
  // would show up in the arguments.
  const std::string link = "weftest://open?path=/a b&c=$d'e\"f";
  // The list only borrows `link`'s buffer, so it is freed with `g_list_free` and not with a
  // function that frees each element.
  GList* uris = g_list_append(nullptr, const_cast<char*>(link.c_str()));
  GError* error = nullptr;
  EXPECT_TRUE(g_app_info_launch_uris(G_APP_INFO(info), uris, nullptr, &error))
      << (error ? error->message : "");
  g_list_free(uris);
  g_object_unref(info);
  g_key_file_unref(file);

  // The launch does not wait for the program to finish, so the test polls until the renamed file
  // exists.
  ASSERT_TRUE(test_support::wait_for_file(out));
  std::ifstream in(out);
  std::vector<std::string> args;
  for (std::string line; std::getline(in, line);) args.push_back(line);
  EXPECT_EQ(args, (std::vector<std::string>{program.string(), link}));
}

// Cases: an empty list gets the section. A new entry goes at the end of `[Default Applications]`,
// before any blank line and the next section. An existing entry for the type is replaced in place,
// even with spaces around `=`. Matching lines in other sections are kept. A list without the
// section gets a newline added to its last line and then the section appended.
TEST(DefaultApplication, SetsOneEntryAndKeepsEveryOtherLine) {
  const std::string id = "app.test-weftest.desktop";
  const std::string mime = "x-scheme-handler/weftest";
  const std::string entry = mime + "=" + id + ";\n";
  const std::pair<std::string, std::string> cases[] = {
      {"", "[Default Applications]\n" + entry},
      {"[Default Applications]\ntext/html=browser.desktop;\n",
       "[Default Applications]\ntext/html=browser.desktop;\n" + entry},
      {"[Default Applications]\nx-scheme-handler/weftest=old.desktop;\ntext/html=b.desktop;\n",
       "[Default Applications]\n" + entry + "text/html=b.desktop;\n"},
      {"[Default Applications]\n  x-scheme-handler/weftest = old.desktop\n",
       "[Default Applications]\n" + entry},
      {"[Default Applications]\na=b;\n\n[Added "
       "Associations]\nx-scheme-handler/weftest=x.desktop;\n",
       "[Default Applications]\na=b;\n" + entry +
           "\n[Added Associations]\nx-scheme-handler/weftest=x.desktop;\n"},
      {"# mine\n[Added Associations]\nimage/png=v.desktop;",
       "# mine\n[Added Associations]\nimage/png=v.desktop;\n[Default Applications]\n" + entry},
  };
  for (const auto& [list, expected] : cases) {
    EXPECT_EQ(with_default_application(list, mime, id), expected) << list;
  }
}

// An absolute variable is used as it is. An unset one falls back to `$HOME/.config`. A relative
// one is ignored in favour of `$HOME/.local/share`. With no HOME and no variable, there is no
// value.
TEST(XdgHomes, FollowTheVariablesElseHome) {
  setenv("HOME", "/home/me", 1);
  setenv("XDG_DATA_HOME", "/data", 1);
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(data_home().value(), "/data");
  EXPECT_EQ(config_home().value(), "/home/me/.config");
  setenv("XDG_DATA_HOME", "relative", 1);
  EXPECT_EQ(data_home().value(), "/home/me/.local/share");
  unsetenv("HOME");
  EXPECT_FALSE(config_home());
}

}  // namespace
}  // namespace weft::plugins
