// CheckSave: the steps of a Save up to its first byte, asked without writing (see the file layer's
// CheckReplaceFileContent).

#include <new>

#include "file/io.hpp"
#include "halvet/halvet.hpp"

bool Halvet::CheckSave() try {
    // The size the save would write, for the file-size limit.
    RebuildLines();
    bool mark = false;
    bool endsChanged = false;
    const std::uint64_t size = SettleLineEnds(mark, endsChanged);
    Error failure;
    if (!halvet::detail::CheckReplaceFileContent(Path_, size, failure)) {
        return Fail(failure);
    }
    return Succeed();
} catch (const std::bad_alloc&) {
    return Fail(Reason::OutOfMemory);
}
