// Save: rebuild the lines from the model, then replace the file with them, every line ended by
// CR LF.

#include "file_io.hpp"
#include "halvet/halvet.hpp"

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kLineEnd = "\r\n";

}  // namespace

bool Halvet::Save() {
    RebuildLines();

    std::uint64_t size = hadByteOrderMark_ ? kByteOrderMark.size() : 0;
    for (const LineRef line : Lines) {
        size += line.Size() + kLineEnd.size();
    }
    return halvet::detail::ReplaceFile(Path_, size,
                                       [this](halvet::detail::BufferedFileWriter& out) {
                                           if (hadByteOrderMark_) {
                                               out.Write(kByteOrderMark);
                                           }
                                           for (const LineRef line : Lines) {
                                               out.Write(Text(line));
                                               out.Write(kLineEnd);
                                           }
                                       });
}
