// Save: rebuild the lines from the model, then replace the file with them, every line ended by
// CR LF (BufferedFileWriter::WriteLine).

#include "file_io.hpp"
#include "halvet/halvet.hpp"

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kLineEnd = "\r\n";

}  // namespace

bool Halvet::Save() {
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
}
