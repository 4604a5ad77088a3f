#include "updates/download.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "base/ascii.hpp"
#include "http/http.hpp"
#include "updates/checker.hpp"
#include "updates/signature.hpp"

namespace halvorine::updates {
namespace {

std::vector<http::Header> request_headers(const Update& update) {
  std::vector<http::Header> headers;
  bool accept = false;
  for (const auto& [name, value] : update.headers) {
    accept = accept || base::equals_ignoring_ascii_case(name, "Accept");
    headers.push_back({name, value});
  }
  if (!accept) headers.push_back({"Accept", "application/octet-stream"});
  return headers;
}

// A thread beside the receiving one, working on what that thread hands it under one
// lock, until close().
class Helper {
 public:
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;

  /// Returns once the thread has ended; it sees `closed_` and ends its work first.
  void close() {
    if (!thread_.joinable()) return;
    {
      const std::lock_guard lock(mutex_);
      closed_ = true;
    }
    more_.notify_one();
    thread_.join();
  }

 protected:
  Helper() = default;
  // A derived class closes in its own destructor, while what the thread uses lives.
  ~Helper() = default;
  /// Last in a derived class's constructor, once everything the thread uses is in place.
  void start(std::function<void()> run) { thread_ = std::thread(std::move(run)); }

  std::mutex mutex_;
  std::condition_variable more_;
  bool closed_ = false;

 private:
  std::thread thread_;
};

// Hands the installer's bytes to the signature check on a thread of its own, right
// behind the receiving thread, so that receiving only costs a copy and the hash is all
// but done when the last piece has come. The bytes it reads are final, and stay where
// they are while the buffer grows.
class Follower : public Helper {
 public:
  explicit Follower(SignatureCheck& check) : check_(check) {
    start([this] { run(); });
  }
  ~Follower() { close(); }

  /// The first `size` bytes at `data` are final.
  void publish(const std::uint8_t* data, std::size_t size) {
    {
      const std::lock_guard lock(mutex_);
      data_ = data;
      published_ = size;
    }
    // Woken for a batch at a time: waking for every piece would cost more than hashing it.
    if (size - woken_at_ >= kBatch) {
      woken_at_ = size;
      more_.notify_one();
    }
  }

  // close() returns once every published byte has been handed to the check.

 private:
  static constexpr std::size_t kBatch = std::size_t{1} << 20;

  void run() {
    std::size_t done = 0;
    for (bool closed = false; !closed;) {
      const std::uint8_t* data = nullptr;
      std::size_t size = 0;
      {
        std::unique_lock lock(mutex_);
        more_.wait(lock, [&] { return closed_ || published_ - done >= kBatch; });
        data = data_;
        size = published_;
        closed = closed_;
      }
      if (size > done) check_.add({data + done, size - done});
      done = size;
    }
  }

  SignatureCheck& check_;
  const std::uint8_t* data_ = nullptr;
  std::size_t published_ = 0;
  // The receiving thread's own: how far the follower was last woken for.
  std::size_t woken_at_ = 0;
};

std::uint8_t* page_of(std::uint8_t* address) {
  static const auto kPage = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  return reinterpret_cast<std::uint8_t*>(reinterpret_cast<std::uintptr_t>(address) / kPage * kPage);
}

// Backs the buffer's next few megabytes with memory on a thread of its own, ahead of
// the receiving thread. The system zeroes new memory when it is first written: on the
// receiving thread that took about a quarter of its time, here it runs beside it.
class Backer : public Helper {
 public:
  Backer() {
    start([this] { run(); });
  }
  ~Backer() { close(); }

  /// Receiving thread, after each append: keeps the next few megabytes after
  /// `installer`'s end backed, never past its cap.
  void keep_ahead(ByteBuffer& installer) {
    const std::size_t size = installer.size();
    if (size + kAhead < asked_ + kBatch) return;
    // Made usable well ahead, and so seldom: making memory usable waits while the
    // thread backs some.
    if (size + kAhead > usable_) {
      const auto room = installer.room(size + kUsableAhead);
      if (room.empty()) return;
      data_ = room.data() - size;
      usable_ = size + room.size();
    }
    asked_ = std::min(usable_, size + kAhead);
    {
      const std::lock_guard lock(mutex_);
      if (begin_ == nullptr) begin_ = data_ + size;
      end_ = data_ + asked_;
    }
    more_.notify_one();
  }

  // close() returns once the thread no longer touches the buffer.

 private:
  static constexpr std::size_t kAhead = std::size_t{4} << 20;
  static constexpr std::size_t kBatch = std::size_t{2} << 20;
  static constexpr std::size_t kUsableAhead = std::size_t{32} << 20;

  void run() {
    for (;;) {
      std::uint8_t* begin = nullptr;
      std::uint8_t* end = nullptr;
      {
        std::unique_lock lock(mutex_);
        more_.wait(lock, [&] { return closed_ || begin_ != end_; });
        if (closed_) return;
        begin = begin_;
        end = end_;
      }
      // From the start of its page: backing the bytes already there changes nothing. Where
      // the system can't back memory ahead, each append backs its own.
      auto* const page = page_of(begin);
      if (madvise(page, static_cast<std::size_t>(end - page), MADV_POPULATE_WRITE) != 0) return;
      const std::lock_guard lock(mutex_);
      begin_ = end;
    }
  }

  // What is still to be backed.
  std::uint8_t* begin_ = nullptr;
  std::uint8_t* end_ = nullptr;
  // The receiving thread's own: the buffer's data, how far it is usable and how far
  // backing was asked for.
  std::uint8_t* data_ = nullptr;
  std::size_t usable_ = 0;
  std::size_t asked_ = 0;
};

std::span<const std::uint8_t> as_bytes(std::string_view piece) {
  return {reinterpret_cast<const std::uint8_t*>(piece.data()), piece.size()};
}

}  // namespace

base::Result<ByteBuffer> download(const Update& update, const DownloadSettings& settings) {
  auto url = url::Url::parse(update.download_url);
  if (!url) return base::unexpected(std::string(url::message(url.error())));
  // No https rule, for the address nor its redirects: the signature, which names the
  // update's version, is what vouches for the installer, whatever carried it.
  http::Request request{*url, request_headers(update), settings.timeout, user_agent()};
  request.stall_window = settings.stall_window;

  // The signature is known before the installer: a pre-hashed one is checked as the
  // pieces arrive, and its verdict still waits for the whole body.
  SignatureCheck check(update.signature, settings.updater.pubkey, update.version,
                       settings.updater.require_signed_version);
  ByteBuffer installer(settings.limit);
  std::optional<Follower> follower;
  if (check.hashes_pieces()) follower.emplace(check);
  Backer backer;
  const auto head = http::fetch(
      request,
      [](const http::Head& head) {
        return head.status >= 200 && head.status <= 299 ? http::Next::ReadBody : http::Next::Stop;
      },
      [&](std::string_view piece) {
        if (!installer.append(as_bytes(piece))) return false;
        if (follower) follower->publish(installer.data(), installer.size());
        backer.keep_ahead(installer);
        return true;
      });
  if (follower) follower->close();
  backer.close();
  if (!head) return base::unexpected(head.error().message());
  if (head->status < 200 || head->status > 299) {
    return base::unexpected(
        "`Download request failed with status: " + http::status_text(head->status) + "`");
  }
  if (auto verified = check.finish(installer); !verified) {
    return base::unexpected(std::move(verified).error());
  }
  return installer;
}

}  // namespace halvorine::updates
