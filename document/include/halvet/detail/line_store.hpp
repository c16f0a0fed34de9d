#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace halvet::detail {

// One line of the document: a place in one of the two byte stores below. Twelve bytes rather than a
// string per line, because a large file holds millions of lines and the raw lines and the key lines
// of the model refer to the same bytes instead of holding two copies of them.
class LineRef {
public:
    LineRef() = default;

    static LineRef InFile(std::uint64_t offset, std::uint32_t size) {
        return {offset, size, false};
    }
    static LineRef InEdits(std::uint64_t offset, std::uint32_t size) {
        return {offset, size, true};
    }

    [[nodiscard]] bool InEditStore() const { return (high_ & kEditBit) != 0; }
    [[nodiscard]] std::uint64_t Offset() const {
        return (static_cast<std::uint64_t>(high_ & ~kEditBit) << 32U) | low_;
    }
    [[nodiscard]] std::uint32_t Size() const { return size_; }

private:
    static constexpr std::uint32_t kEditBit = 0x8000'0000U;

    LineRef(std::uint64_t offset, std::uint32_t size, bool inEdits)
        : size_(size),
          low_(static_cast<std::uint32_t>(offset)),
          high_(static_cast<std::uint32_t>(offset >> 32U) | (inEdits ? kEditBit : 0U)) {}

    std::uint32_t size_ = 0;
    std::uint32_t low_ = 0;
    std::uint32_t high_ = 0;
};

// The bytes every LineRef points into: the file as last read, kept whole and never changed, and the
// lines that edits composed since, appended one after another.
class LineStore {
public:
    // The longest line a LineRef can hold.
    static constexpr std::uint64_t kMaxLineSize = UINT32_MAX;

    [[nodiscard]] std::string_view View(LineRef line) const {
        const std::string& bytes = line.InEditStore() ? edits_ : file_;
        return {bytes.data() + line.Offset(), line.Size()};
    }

    // Takes over the bytes of a freshly read file and forgets every composed line.
    void AdoptFile(std::string&& bytes) {
        file_ = std::move(bytes);
        edits_.clear();
        edits_.shrink_to_fit();
    }

    // Appends a composed line; the caller has checked that it fits kMaxLineSize.
    LineRef AddEdit(std::string_view text) {
        if (text.empty()) {
            return {};  // needs no bytes, and so never shares an offset with a later line
        }
        const std::uint64_t offset = edits_.size();
        edits_.append(text);
        return LineRef::InEdits(offset, static_cast<std::uint32_t>(text.size()));
    }

    [[nodiscard]] std::size_t EditBytes() const { return edits_.size(); }

    // Copies the composed lines still referred to into a fresh edit store and points the given
    // references at their new places; lines that later edits replaced are dropped.
    void CompactEdits(const std::vector<LineRef*>& liveEditRefs);

    void Clear() {
        file_.clear();
        file_.shrink_to_fit();
        edits_.clear();
        edits_.shrink_to_fit();
    }

private:
    std::string file_;
    std::string edits_;
};

}  // namespace halvet::detail
