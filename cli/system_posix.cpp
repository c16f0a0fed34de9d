/*
 * Words errors with strerror; POSIX streams already pass bytes unchanged.
 */
#include <cstring>

#include "system.hpp"

namespace halvet::cli {

std::string SystemErrorText(int error) { return std::strerror(error); }

void PrepareStandardStreams() {}

}  // namespace halvet::cli
