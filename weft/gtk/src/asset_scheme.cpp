/*
 * Serves the asset URI scheme: each request's URI is parsed, its host must be "localhost", and its
 * percent-decoded path goes with the request's web view to the AssetSource kept at registration.
 * The source's answer picks the ending: an error when no window owns the view, a 404 with an empty
 * body when there is no asset, or a 200 with the asset's bytes and MIME type. finish_with turns
 * any body into a memory-stream response, and register_asset_scheme installs serve once per
 * process.
 */
#include "asset_scheme.hpp"

#include <gio/gio.h>

#include <memory>
#include <string>

#include "gobject.hpp"
#include "url/form.hpp"
#include "url/url.hpp"
#include "weft/window.hpp"

namespace weft::gtk {

namespace {

// The caller keeps its own reference to `bytes` and drops it afterwards; the memory stream takes a
// reference of its own, so the body outlives this call for as long as WebKit reads it.
void finish_with(WebKitURISchemeRequest* request, GBytes* bytes, const char* mime_type, int status,
                 const char* reason) {
  auto stream = Ref<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes));
  auto owned = Ref<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(g_bytes_get_size(bytes))));
  WebKitURISchemeResponse* response = owned.get();
  webkit_uri_scheme_response_set_status(response, status, reason);
  if (mime_type != nullptr) {
    webkit_uri_scheme_response_set_content_type(response, mime_type);
    // The content type above steers loading; fetch() reads it from the headers.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_replace(headers, "Content-Type", mime_type);
    webkit_uri_scheme_response_set_http_headers(response, headers);
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
}

void finish_error(WebKitURISchemeRequest* request, const char* why) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& source = *static_cast<const AssetSource*>(data);
  auto address = url::Url::parse(webkit_uri_scheme_request_get_uri(request));
  if (!address || address->host_text() != "localhost") {
    return finish_error(request, "no such asset origin");
  }
  // Asset paths are file paths: "/a%20b.html" names "/a b.html".
  const std::string path = url::percent_decode(address->path());
  // A decoded NUL, as from "%00", is refused before the source sees the path.
  if (path.find('\0') != std::string::npos) return finish_error(request, "bad asset path");
  // Two layers: an outer nothing means no window of ours owns the web view, and an inner nothing
  // means the window has no asset at that path.
  auto found = source(webkit_uri_scheme_request_get_web_view(request), path);
  if (!found) return finish_error(request, "no window for this request");
  if (!*found) {
    // A static zero-length buffer gives the 404 a content length of 0.
    GBytes* empty = g_bytes_new_static("", 0);
    finish_with(request, empty, "text/plain", 404, "Not Found");
    g_bytes_unref(empty);
    return;
  }
  // The asset's bytes move onto the heap so that the GBytes can own them; the free function
  // deletes the vector once the last reference, the stream's, goes.
  auto bytes = std::make_unique<std::vector<std::uint8_t>>(std::move((*found)->bytes));
  auto* raw = bytes.release();
  GBytes* body = g_bytes_new_with_free_func(
      raw->data(), raw->size(), [](gpointer owned) { delete static_cast<decltype(raw)>(owned); },
      raw);
  finish_with(request, body, (*found)->mime_type.c_str(), 200, "OK");
  g_bytes_unref(body);
}

}  // namespace

void register_asset_scheme(AssetSource source) {
  // Only the first call's source is kept; a later source is dropped unused.
  static bool registered = false;
  if (registered) return;
  registered = true;
  const std::string scheme(kAssetScheme);
  WebKitWebContext* context = webkit_web_context_get_default();
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  // The source lives as long as the process: the scheme can't be unregistered.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve,
                                         new AssetSource(std::move(source)), nullptr);
}

}  // namespace weft::gtk
