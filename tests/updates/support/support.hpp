// Real peers for the self-update tests: a private temporary folder, programs run to
// their end, a test certificate authority that the HTTP client trusts through
// SSL_CERT_FILE, an HTTPS update server on 127.0.0.1, and minisign keys that sign
// with the `minisign` program.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "test_support/temp_folder.hpp"

namespace updates_test {

/// A new empty folder under the temporary folder, removed with its contents when the
/// object goes.
using Folder = test_support::TempFolder;

/// The outcome of a program run to its end.
struct RunResult {
  int exit_code = -1;  // -1 when it did not exit normally
  std::string output;  // standard output and standard error together
};

/// Runs `argv` (the program looked up on PATH) with `extra_env` ("NAME=value") added to
/// the environment, and waits for it.
RunResult run(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env = {});

/// test_support::write_file() for the bytes an installer, archive or signed file is
/// made of. Throws std::runtime_error when `path` can't be written.
void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

/// The process-wide test CA; the first call makes it with openssl and points
/// SSL_CERT_FILE at it. `cert` and `key` are a server certificate for 127.0.0.1.
struct TestCa {
  std::filesystem::path ca_file;
  std::filesystem::path cert;
  std::filesystem::path key;
  static const TestCa& get();
};

/// One route of the update server.
struct Route {
  int status = 200;
  std::string body;
  /// A file in the server's folder sent as the body, in pieces.
  std::string file;
  nlohmann::json headers = nlohmann::json::object();
  /// Seconds to wait after the first half of `body` before the rest.
  double stall = 0;
  /// Seconds to wait before each byte of `body`, sent one at a time.
  double trickle = 0;
  /// Seconds to wait before each 8 KiB piece of `file`.
  double pace = 0;
  /// Ends the connection after this many bytes of `file`, its whole size announced.
  std::optional<std::size_t> cut;
};

/// An HTTPS server on 127.0.0.1 run as its own process (update_server.py); with `tls`
/// false, a plain HTTP one.
class UpdateServer {
 public:
  explicit UpdateServer(bool tls = true);
  ~UpdateServer();
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;

  /// "https://127.0.0.1:{port}", or "http://..." without TLS.
  std::string origin() const;
  /// Answers GET `path` with `route` from now on.
  void route(const std::string& path, const Route& route);
  /// Answers GET `path` with status 200 and the bytes of `bytes`, sent from a file.
  void serve_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
  /// The folder whose files routes may send.
  const std::filesystem::path& folder() const { return folder_.path(); }
  /// Every request so far: {"path", "target", "headers" (lower-case names)}.
  std::vector<nlohmann::json> requests() const;

 private:
  void write_routes() const;
  Folder folder_;
  nlohmann::json routes_ = nlohmann::json::object();
  pid_t pid_ = -1;
  int port_ = 0;
  bool tls_ = true;
  // The server's standard input: it ends when this closes.
  int input_ = -1;
};

/// A minisign key pair made by the `minisign` program, without a password.
class MinisignKey {
 public:
  MinisignKey();
  /// Base64 of the public-key file: the form of the `pubkey` setting.
  std::string pubkey_base64() const;
  /// Signs `bytes` with `trusted_comment` (prehashed, or the legacy form) and gives the
  /// Base64 of the signature file: the form of a manifest's `signature`.
  std::string sign(const std::vector<std::uint8_t>& bytes, const std::string& trusted_comment,
                   bool legacy = false) const;
  /// sign() for the file at `path`, which is not read into memory here.
  std::string sign_file(const std::filesystem::path& path, const std::string& trusted_comment,
                        bool legacy = false) const;

 private:
  Folder folder_;
};

/// A zip archive (made with libzip) holding `entries`: name and contents, in order;
/// a name ending in "/" is a folder entry.
std::vector<std::uint8_t> make_zip(const std::vector<std::pair<std::string, std::string>>& entries);

/// Bytes of `text`.
std::vector<std::uint8_t> bytes_of(const std::string& text);

/// Base64 of `text` (the standard alphabet, padded).
std::string base64(const std::string& text);

}  // namespace updates_test
