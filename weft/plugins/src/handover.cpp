/*
 * Encodes and decodes the length-prefixed message that a second launch sends to the running
 * instance, finds the private folder both use, and turns an identifier into a file name.
 * decode_handover reads what encode_handover writes once the leading 4-byte frame length is
 * removed. Every integer is 32-bit big-endian through put_u32 and take_u32. private_folder prefers
 * the runtime folder and otherwise makes one under the home folder.
 */
#include "handover.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "weft/process.hpp"

namespace weft::plugins {

namespace {

void put_u32(std::string& out, std::uint32_t value) {
  // Most significant byte first: 0x0102 becomes 00 00 01 02.
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>(value >> shift));
}

std::optional<std::uint32_t> take_u32(std::string_view& in) {
  // When fewer than four bytes are left, `in` is not advanced.
  if (in.size() < 4) return std::nullopt;
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(in[i]);
  in.remove_prefix(4);
  return value;
}

std::optional<std::filesystem::path> absolute_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

// A real folder (no symbolic link) of this user that nobody else may enter.
bool private_to_user(const std::filesystem::path& folder) {
  struct stat info {};
  // lstat rather than stat, so a symbolic link to a folder fails the directory test.
  if (lstat(folder.c_str(), &info) != 0) return false;
  return S_ISDIR(info.st_mode) && info.st_uid == getuid() && (info.st_mode & 077) == 0;
}

// $HOME, else the home folder that the user database names.
std::optional<std::filesystem::path> home_folder() {
  if (auto home = absolute_variable("HOME")) return home;
  // An entry needing more than this buffer makes getpwuid_r fail, and the result is nothing.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || found->pw_dir[0] != '/') {
    return std::nullopt;
  }
  return std::filesystem::path(found->pw_dir);
}

}  // namespace

std::string encode_handover(const Handover& handover) {
  std::string body;
  // The count includes the working folder, which goes first. For cwd "/h" and args {"x"} the body
  // is 2, 2, "/h", 1, "x": 15 bytes, behind the frame length 15.
  put_u32(body, static_cast<std::uint32_t>(handover.args.size() + 1));
  put_u32(body, static_cast<std::uint32_t>(handover.cwd.size()));
  body += handover.cwd;
  for (const auto& arg : handover.args) {
    put_u32(body, static_cast<std::uint32_t>(arg.size()));
    body += arg;
  }
  std::string frame;
  put_u32(frame, static_cast<std::uint32_t>(body.size()));
  return frame + body;
}

std::optional<Handover> decode_handover(std::string_view body) {
  if (body.size() > kMaxHandover) return std::nullopt;
  auto count = take_u32(body);
  // Every text takes at least its 4-byte length, which bounds the count.
  if (!count || *count == 0 || *count > body.size() / 4) return std::nullopt;
  std::vector<std::string> texts;
  // The bound on the count keeps this reservation at no more than a quarter of the body's size.
  texts.reserve(*count);
  for (std::uint32_t i = 0; i < *count; ++i) {
    auto size = take_u32(body);
    // take_u32 has already consumed the length, so the text must fit in what remains.
    if (!size || *size > body.size()) return std::nullopt;
    texts.emplace_back(body.substr(0, *size));
    body.remove_prefix(*size);
  }
  // Bytes left after the last text make the body malformed.
  if (!body.empty()) return std::nullopt;
  Handover handover;
  handover.cwd = std::move(texts.front());
  handover.args.assign(std::make_move_iterator(texts.begin() + 1),
                       std::make_move_iterator(texts.end()));
  return handover;
}

base::Result<std::filesystem::path> private_folder() {
  if (auto runtime = absolute_variable("XDG_RUNTIME_DIR"); runtime && private_to_user(*runtime)) {
    return *runtime;
  }
  // Not the shared temporary folder, where another user can create the folder
  // (or a link by its name) first: only this user can make one in their home.
  const std::optional<std::filesystem::path> home = home_folder();
  if (!home)
    return base::unexpected(std::string("no private folder: neither a runtime nor a home folder"));
  const auto cache = *home / ".cache";
  const auto folder = cache / "weft";
  for (const auto& step : {cache, folder}) {
    // EEXIST is accepted at both steps, so an existing .cache of any mode is used; only the weft
    // folder is checked afterwards.
    if (mkdir(step.c_str(), 0700) != 0 && errno != EEXIST) {
      return base::unexpected(step.string() + ": " + os_error_text(errno));
    }
  }
  if (!private_to_user(folder)) {
    return base::unexpected(folder.string() + " isn't a private folder of this user");
  }
  return folder;
}

std::string file_name_of(std::string_view identifier) {
  std::string name(identifier);
  for (char& c : name) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '_' || c == '-';
    // Works per byte, so each byte of a non-ASCII character becomes its own "_"; "my app/1" gives
    // "my_app_1".
    if (!plain) c = '_';
  }
  // "." and ".." are no file names of their own.
  if (name.empty() || name == "." || name == "..") name = "_" + name;
  // An empty identifier gives "_", and ".." gives "_..".
  return name;
}

}  // namespace weft::plugins
