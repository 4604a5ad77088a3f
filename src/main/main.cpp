// The process entry. The built-in Site address and the update public key (empty:
// the configuration's) are this executable's build settings.
#include <string>
#include <vector>

#include "main/main.hpp"
#include "weft/gtk/gtk.hpp"

int main(int argc, char** argv) {
  return halvorine::run(weft::gtk::make_backend(), std::vector<std::string>(argv, argv + argc),
                        HALVORINE_SITE_URL, HALVORINE_UPDATE_PUBKEY);
}
