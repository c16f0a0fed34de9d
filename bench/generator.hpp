#pragma once

#include <cstddef>
#include <string>

namespace halvet::bench {

// A settings file of exactly size bytes, the same for the same size on every machine: sections of
// about twenty key lines, a comment every few lines, a blank line between sections, some Japanese
// names and values, and CR LF line ends. Every line is whole; the last one is a comment that pads
// the file to its size.
std::string GenerateIni(std::size_t size);

}  // namespace halvet::bench
