// The single-instance hand-over: what a second launch sends to the running
// instance, and the private folder both find each other in.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/expected.hpp"

namespace weft::plugins {

struct Handover {
  std::vector<std::string> args;
  std::string cwd;
  bool operator==(const Handover&) const = default;
};

/// Longest hand-over body accepted; longer ones are dropped unread.
inline constexpr std::size_t kMaxHandover = 1 << 20;

/// The frame on the wire: a 4-byte big-endian body length, then the body: a
/// 4-byte count of texts, then each text as a 4-byte length and its bytes; the
/// working folder first, then the arguments.
std::string encode_handover(const Handover& handover);
/// Reads a body (without the frame's length). Nothing unless the body is exactly
/// one well-formed hand-over.
std::optional<Handover> decode_handover(std::string_view body);

/// The folder for the socket and its lock: $XDG_RUNTIME_DIR when it is an
/// absolute path to a folder of this user that nobody else may enter, else the
/// folder ".cache/weft" in the user's home ($HOME, else the user database's),
/// created with mode 0700 and refused when it is anything but a folder of this
/// user that nobody else may enter.
base::Result<std::filesystem::path> private_folder();

/// `identifier` with every character outside [A-Za-z0-9._-] replaced by "_",
/// for file names.
std::string file_name_of(std::string_view identifier);

}  // namespace weft::plugins
