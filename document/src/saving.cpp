// Save: rebuild the lines from the model, then write them, every line ended by CR LF.

#include "file_io.hpp"
#include "halvet/halvet.hpp"

bool Halvet::Save() {
    RebuildLines();

    halvet::detail::BufferedFileWriter out;
    if (!out.Open(Path_)) {
        return false;
    }
    if (hadByteOrderMark_) {
        out.Write("\xEF\xBB\xBF");
    }
    for (const LineRef line : Lines) {
        out.Write(Text(line));
        out.Write("\r\n");
    }
    return out.Close();
}
