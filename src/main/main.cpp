// The process entry. The built-in Site address is this executable's build setting.
#include <string>
#include <vector>

#include "main/main.hpp"
#include "weft/gtk/gtk.hpp"

int main(int argc, char** argv) {
  return halvorine::run(weft::gtk::make_backend(), std::vector<std::string>(argv, argv + argc),
                        HALVORINE_SITE_URL);
}
