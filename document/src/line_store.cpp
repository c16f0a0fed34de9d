#include "halvet/detail/line_store.hpp"

#include <algorithm>

namespace halvet::detail {

void LineStore::CompactEdits(const std::vector<LineRef*>& liveEditRefs) {
    std::vector<LineRef*> byOffset(liveEditRefs);
    std::sort(byOffset.begin(), byOffset.end(),
              [](const LineRef* a, const LineRef* b) { return a->Offset() < b->Offset(); });

    // A composed line may be referred to twice (from the model and from the rebuilt lines), so
    // equal offsets share one copy. The references move only once the new store is whole, so a
    // failed allocation leaves every one of them valid.
    std::size_t bytes = 0;
    for (const LineRef* ref : byOffset) {
        bytes += ref->Size();
    }
    std::string compacted;
    compacted.reserve(bytes);  // at most: a line referred to twice is copied once
    std::vector<std::uint64_t> newOffsets;
    newOffsets.reserve(byOffset.size());
    std::uint64_t previousOld = UINT64_MAX;
    for (const LineRef* ref : byOffset) {
        if (ref->Offset() != previousOld) {
            previousOld = ref->Offset();
            newOffsets.push_back(compacted.size());
            compacted.append(View(*ref));
        } else {
            newOffsets.push_back(newOffsets.back());
        }
    }
    for (std::size_t i = 0; i < byOffset.size(); ++i) {
        const LineRef old = *byOffset[i];
        *byOffset[i] = LineRef::InEdits(newOffsets[i], old.Size(), old.Kind(), old.End());
    }
    edits_ = std::move(compacted);
}

}  // namespace halvet::detail
