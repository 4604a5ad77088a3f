#include "updates/download.hpp"

#include <algorithm>
#include <cctype>

#include "http/http.hpp"
#include "updates/checker.hpp"
#include "updates/signature.hpp"

namespace halvorine::updates {
namespace {

bool same_name(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

std::vector<http::Header> request_headers(const Update& update) {
  std::vector<http::Header> headers;
  bool accept = false;
  for (const auto& [name, value] : update.headers) {
    accept = accept || same_name(name, "Accept");
    headers.push_back({name, value});
  }
  if (!accept) headers.push_back({"Accept", "application/octet-stream"});
  return headers;
}

}  // namespace

base::Result<std::vector<std::uint8_t>> download(const Update& update,
                                                 const DownloadSettings& settings) {
  auto url = url::Url::parse(update.download_url);
  if (!url) return base::unexpected(std::string(url::message(url.error())));
  const http::Request request{*url, request_headers(update), settings.timeout, user_agent()};

  std::vector<std::uint8_t> installer;
  const auto head = http::fetch(
      request,
      [](const http::Head& head) {
        return head.status >= 200 && head.status <= 299 ? http::Next::ReadBody : http::Next::Stop;
      },
      [&](std::string_view piece) {
        if (piece.size() > settings.limit - installer.size()) return false;
        installer.insert(installer.end(), piece.begin(), piece.end());
        return true;
      });
  if (!head) return base::unexpected(head.error().message());
  if (head->status < 200 || head->status > 299) {
    return base::unexpected(
        "`Download request failed with status: " + http::status_text(head->status) + "`");
  }
  if (auto verified = verify_signature(installer, update.signature, settings.updater.pubkey,
                                       update.version, settings.updater.require_signed_version);
      !verified) {
    return base::unexpected(verified.error());
  }
  return installer;
}

}  // namespace halvorine::updates
