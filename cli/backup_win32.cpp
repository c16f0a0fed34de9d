#include "backup.hpp"

namespace halvet::cli {

// Not yet on Windows: an edit that asks for a backup is refused before it writes anything.
std::string BackUp(const std::string& /*path*/, const std::string& /*suffix*/) {
    return "--backup is not available on Windows yet";
}

}  // namespace halvet::cli
