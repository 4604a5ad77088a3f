/*
 * Runs the external programs the update tests rely on and wraps them in helpers. A spawn routine
 * connects a child's output, and optionally its input, to pipes; a run-to-completion wrapper sits
 * on top. Other helpers build a lazily made certificate authority with openssl, an update server
 * process driven through a routes file, minisign key generation and signing, and zip archives via
 * libzip. The server is started with its folder, and each route change rewrites routes.json there
 * in full, while requests() reads requests.jsonl from the same folder. The CA is made before the
 * server starts because TLS servers are given its certificate and key paths.
 */
#include "support.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "base64/base64.hpp"
#include "test_support/files.hpp"

// Read so the child gets a copy of the current environment with the extras added.
extern char** environ;

namespace updates_test {
namespace {

// The pointers point into the strings' own buffers, so `texts` must stay alive and unchanged while
// they are used. The trailing null ends the list, as spawn and exec calls require.
std::vector<char*> c_strings(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Starts `argv` with its standard output (and error, when `merge_error`) on a pipe whose
// read end is returned.
// With `write_end`, its standard input is a pipe whose write end is returned.
pid_t start(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env,
            bool merge_error, int* read_end, int* write_end = nullptr) {
  // Both pipes are close-on-exec so no stray ends reach the child. dup2 onto 0, 1 or 2 yields
  // descriptors without that flag, so only the mapped ends survive the exec.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  int input[2] = {-1, -1};
  if (write_end != nullptr && ::pipe2(input, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  if (write_end != nullptr) posix_spawn_file_actions_adddup2(&actions, input[0], 0);
  if (merge_error) posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  // Copied because c_strings needs writable strings.
  std::vector<std::string> args = argv;
  std::vector<std::string> env;
  // Extras are appended after the inherited entries, so a name already set appears twice.
  for (char** e = environ; *e != nullptr; ++e) env.emplace_back(*e);
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  auto arg_ptrs = c_strings(args);
  auto env_ptrs = c_strings(env);
  pid_t pid = -1;
  // posix_spawnp looks args[0] up on PATH.
  const int rc =
      posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, arg_ptrs.data(), env_ptrs.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (write_end != nullptr) {
    ::close(input[0]);
    *write_end = input[1];
  }
  if (rc != 0) {
    ::close(fds[0]);
    throw std::runtime_error("couldn't start " + argv[0]);
  }
  *read_end = fds[0];
  return pid;
}

// Turns a non-zero exit, including -1 for an abnormal end, into an exception that carries the
// program's output.
void check(const RunResult& result, const std::string& what) {
  if (result.exit_code != 0) throw std::runtime_error(what + " failed: " + result.output);
}

}  // namespace

// Output is drained until end-of-file before waiting, so a child that fills the pipe is never left
// blocked while the parent waits for it. Reads and waitpid are retried on EINTR.
RunResult run(const std::vector<std::string>& argv, const std::vector<std::string>& extra_env) {
  int read_end = -1;
  const pid_t pid = start(argv, extra_env, true, &read_end);
  RunResult result;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(read_end, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(read_end);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal reports -1.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// Views the bytes as characters in place rather than copying them into a string.
void write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  test_support::write_file(
      path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// A function-local static, so the CA is made on the first call only. The folder is static as well,
// so the key and certificate files last until the program exits. The CA is self-signed with
// CA:TRUE. The server key's request is signed by it with the extension file, both valid for two
// days.
const TestCa& TestCa::get() {
  static const TestCa ca = [] {
    static Folder folder;
    TestCa made{folder / "ca.pem", folder / "server.pem", folder / "server.key"};
    const std::string ca_key = (folder / "ca.key").string();
    const std::string csr = (folder / "server.csr").string();
    const std::string ext = (folder / "server.ext").string();
    test_support::write_file(ext,
                             "subjectAltName=IP:127.0.0.1\nbasicConstraints=critical,CA:FALSE\n"
                             "keyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\n");
    check(run({"openssl",
               "req",
               "-x509",
               "-newkey",
               "ec",
               "-pkeyopt",
               "ec_paramgen_curve:prime256v1",
               "-nodes",
               "-keyout",
               ca_key,
               "-out",
               made.ca_file.string(),
               "-days",
               "2",
               "-subj",
               "/CN=Halvorine Update Test CA",
               "-addext",
               "basicConstraints=critical,CA:TRUE",
               "-addext",
               "keyUsage=critical,keyCertSign,cRLSign"}),
          "making the test CA");
    check(run({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
               "-nodes", "-keyout", made.key.string(), "-out", csr, "-subj", "/CN=127.0.0.1"}),
          "making the server key");
    // -CAcreateserial writes a serial file beside the CA certificate, inside the same folder.
    check(
        run({"openssl", "x509", "-req", "-in", csr, "-CA", made.ca_file.string(), "-CAkey", ca_key,
             "-CAcreateserial", "-out", made.cert.string(), "-days", "2", "-extfile", ext}),
        "signing the server certificate");
    ::setenv("SSL_CERT_FILE", made.ca_file.c_str(), 1);
    return made;
  }();
  return ca;
}

// TestCa::get() runs even for plain HTTP, so the CA is always made first. The empty routes table
// is written before start so the server finds routes.json at once.
UpdateServer::UpdateServer(bool tls) : tls_(tls) {
  const TestCa& ca = TestCa::get();
  write_routes();
  int read_end = -1;
  std::vector<std::string> argv{"python3", UPDATE_SERVER_SCRIPT, folder_.path().string()};
  if (tls) {
    argv.push_back(ca.cert.string());
    argv.push_back(ca.key.string());
  }
  // The server's input is a pipe held in input_ for the object's life.
  pid_ = start(argv, {}, false, &read_end, &input_);
  std::string line;
  char c;
  while (::read(read_end, &c, 1) == 1 && c != '\n') line += c;
  ::close(read_end);
  // atoi gives 0 for a missing or non-numeric line, which the check below turns into an exception.
  port_ = std::atoi(line.c_str());
  if (port_ <= 0) throw std::runtime_error("the update server did not start");
}

// Closing input_ first ends the server's input; SIGTERM follows, and the child is reaped so no
// zombie remains.
UpdateServer::~UpdateServer() {
  ::close(input_);
  ::kill(pid_, SIGTERM);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

std::string UpdateServer::origin() const {
  return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
}

// A file takes precedence over body. The timing and cut keys are written only when set, so the
// server sees absent keys otherwise. The whole table is rewritten on every call.
void UpdateServer::route(const std::string& path, const Route& route) {
  nlohmann::json entry{{"status", route.status}, {"headers", route.headers}};
  if (!route.file.empty()) {
    entry["file"] = route.file;
  } else {
    entry["body"] = route.body;
  }
  if (route.stall > 0) entry["stall"] = route.stall;
  if (route.trickle > 0) entry["trickle"] = route.trickle;
  if (route.pace > 0) entry["pace"] = route.pace;
  if (route.cut) entry["cut"] = *route.cut;
  routes_[path] = entry;
  write_routes();
}

// The file name comes from the route count before this one is added: with two routes set, the
// bytes go to file-2.
void UpdateServer::serve_bytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  const std::string name = "file-" + std::to_string(routes_.size());
  write_file(folder_ / name, bytes);
  Route served;
  served.file = name;
  route(path, served);
}

// Each line of the log is one JSON object.
std::vector<nlohmann::json> UpdateServer::requests() const {
  std::vector<nlohmann::json> requests;
  std::ifstream in(folder_ / "requests.jsonl");
  for (std::string line; std::getline(in, line);) requests.push_back(nlohmann::json::parse(line));
  return requests;
}

void UpdateServer::write_routes() const {
  // Renamed into place so that the server never reads half a table.
  const auto partial = folder_ / "routes.json.partial";
  test_support::write_file(partial, routes_.dump());
  // The partial file sits in the same folder as the target, so the rename replaces it in one step.
  std::filesystem::rename(partial, folder_ / "routes.json");
}

MinisignKey::MinisignKey() {
  // -W makes a key without a password, so signing never prompts.
  check(run({"minisign", "-G", "-W", "-p", (folder_ / "key.pub").string(), "-s",
             (folder_ / "key.sec").string()}),
        "making a minisign key");
}

// Base64 of the whole public-key file as written, not just the key line.
std::string MinisignKey::pubkey_base64() const {
  return base64(test_support::read_file(folder_ / "key.pub"));
}

std::string MinisignKey::sign(const std::vector<std::uint8_t>& bytes,
                              const std::string& trusted_comment, bool legacy) const {
  // The data file's path is fixed, so each call overwrites what the previous one wrote.
  const auto data = folder_ / "data";
  write_file(data, bytes);
  return sign_file(data, trusted_comment, legacy);
}

std::string MinisignKey::sign_file(const std::filesystem::path& path,
                                   const std::string& trusted_comment, bool legacy) const {
  const auto signature = folder_ / "data.minisig";
  // Removed so a signature left from an earlier call is never read back.
  std::filesystem::remove(signature);
  std::vector<std::string> argv{"minisign", "-S",           "-s", (folder_ / "key.sec").string(),
                                "-m",       path.string(),  "-x", signature.string(),
                                "-t",       trusted_comment};
  // -l asks minisign for the legacy signature form.
  if (legacy) argv.emplace_back("-l");
  check(run(argv), "signing with minisign");
  return base64(test_support::read_file(signature));
}

std::vector<std::uint8_t> make_zip(
    const std::vector<std::pair<std::string, std::string>>& entries) {
  // libzip writes no file for an archive without entries: an empty archive is its
  // end-of-central-directory record alone.
  if (entries.empty()) {
    // The signature followed by zeroed fields up to the record's 22 bytes, meaning no entries and
    // no comment.
    std::vector<std::uint8_t> empty{0x50, 0x4B, 0x05, 0x06};
    empty.resize(22, 0);
    return empty;
  }
  Folder folder;
  const auto path = folder / "archive.zip";
  int error = 0;
  // ZIP_TRUNCATE starts from an empty archive even if the path exists.
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("zip_open failed");
  for (const auto& [name, contents] : entries) {
    if (name.ends_with('/')) {
      zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8);
      continue;
    }
    // With freep 0, libzip reads `contents` in place when the archive is written. That is fine
    // here, since `entries` outlives zip_close.
    zip_source_t* source = zip_source_buffer(archive, contents.data(), contents.size(), 0);
    if (source == nullptr || zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
      // On a failed add, the unused source is freed and the archive discarded without writing.
      zip_source_free(source);
      zip_discard(archive);
      throw std::runtime_error("zip_file_add failed");
    }
  }
  // zip_close is where libzip writes the archive file.
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
  return bytes_of(test_support::read_file(path));
}

std::vector<std::uint8_t> bytes_of(const std::string& text) {
  return {text.begin(), text.end()};
}

std::string base64(const std::string& text) {
  return base64::encode(text);
}

}  // namespace updates_test
