#include "halvet/detail/line_store.hpp"

#include <algorithm>

namespace halvet::detail {

void LineStore::CompactEdits(const std::vector<LineRef*>& liveEditRefs) {
    std::vector<LineRef*> byOffset(liveEditRefs);
    std::sort(byOffset.begin(), byOffset.end(),
              [](const LineRef* a, const LineRef* b) { return a->Offset() < b->Offset(); });

    // A composed line may be referred to twice (from the model and from the rebuilt lines), so
    // equal offsets share one copy.
    std::string compacted;
    std::uint64_t previousOld = UINT64_MAX;
    std::uint64_t previousNew = 0;
    for (LineRef* ref : byOffset) {
        if (ref->Offset() != previousOld) {
            previousOld = ref->Offset();
            previousNew = compacted.size();
            compacted.append(View(*ref));
        }
        *ref = LineRef::InEdits(previousNew, ref->Size(), ref->Kind());
    }
    edits_ = std::move(compacted);
}

}  // namespace halvet::detail
