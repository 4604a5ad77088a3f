/*
 * Gives start_update_checks an empty body that ignores both of its arguments.
 */
#include "updates/checks.hpp"

namespace halvorine::updates {

void start_update_checks(const weft::App&, std::string) {}

}  // namespace halvorine::updates
