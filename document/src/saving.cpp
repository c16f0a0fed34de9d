// Save: rebuild the lines from the model, then replace the file with them, every line ended by
// CR LF (BufferedFileWriter::WriteLine).

#include <new>

#include "byte_order_mark.hpp"
#include "file_io.hpp"
#include "halvet/halvet.hpp"

namespace {

using halvet::detail::kByteOrderMark;
constexpr std::string_view kLineEnd = "\r\n";

}  // namespace

bool Halvet::Save() try {
    RebuildLines();

    // Reading strips one leading mark, so a first line that begins with those bytes (an other line
    // moved to the top by the rebuild) needs a mark before it to read back as itself.
    const bool mark =
        hadByteOrderMark_ || (!Lines.empty() && Text(Lines.front()).starts_with(kByteOrderMark));
    std::uint64_t size = mark ? kByteOrderMark.size() : 0;
    for (const LineRef line : Lines) {
        size += line.Size() + kLineEnd.size();
    }
    return halvet::detail::ReplaceFile(Path_, size, [&](halvet::detail::BufferedFileWriter& out) {
        if (mark) {
            out.Write(kByteOrderMark);
        }
        for (const LineRef line : Lines) {
            out.WriteLine(Text(line));
        }
    });
} catch (const std::bad_alloc&) {
    // Thrown before the first byte is written (the writer itself never throws): the file is as it
    // was, and new files are removed on the way out.
    return false;
}
