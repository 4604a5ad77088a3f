#include "bridge/commands.hpp"

namespace halvorine {

weft::Task<Answer> app_connect_status(weft::App app, weft::Window webview) {
  (void)app;
  (void)webview;
  co_return base::unexpected(std::string("not built yet"));
}

weft::Task<Answer> app_connect_open(weft::App app, weft::Window webview) {
  (void)app;
  (void)webview;
  co_return base::unexpected(std::string("not built yet"));
}

}  // namespace halvorine
