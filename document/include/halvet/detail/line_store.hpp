#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvet::detail {

// The kind of a line by the grammar, worked out once when the line is cut or composed, so that
// rebuilding the lines before a save need not look at their bytes again.
enum class LineKind : std::uint8_t { Other = 0, Section = 1, Key = 2 };

// How a line ended in the file: a save ends it the same way. None only for a last line without a
// line end, and for lines whose end the save chooses.
enum class LineEnd : std::uint8_t { None = 0, CrLf = 1, Lf = 2, Cr = 3 };

// The bytes of each line end, padded to two so that a writer can copy a fixed two and count only
// LineEndSize of them.
inline const char* LineEndPadded(LineEnd end) {
    static constexpr const char* kPadded[] = {"\0\0", "\r\n", "\n\0", "\r\0"};  // NOLINT
    return kPadded[static_cast<std::size_t>(end)];
}
inline std::size_t LineEndSize(LineEnd end) {
    constexpr std::uint32_t kSizes = 0b01'01'10'00U;  // two bits a kind: 0, 2, 1, 1
    return (kSizes >> (2U * static_cast<unsigned>(end))) & 0x3U;
}
inline std::string_view LineEndBytes(LineEnd end) { return {LineEndPadded(end), LineEndSize(end)}; }

// The encoding of the file read, in which a save writes it back; the lines are UTF-8 either way.
enum class TextEncoding : std::uint8_t { Utf8, Utf16Le, Utf16Be };

// One line of the document: a place in one of the two byte stores below, its kind and its line
// end. Twelve bytes rather than a string per line, because a large file holds millions of lines and
// the raw lines and the key lines of the model refer to the same bytes instead of holding two
// copies of them.
class LineRef {
public:
    // An empty line, which is an other line.
    LineRef() = default;

    static LineRef InFile(std::uint64_t offset, std::uint32_t size, LineKind kind, LineEnd end) {
        return {offset, size, kind, end, 0U};
    }
    // replaces: the line took the place of a key line that the lines held at the last rebuild, so
    // that a rebuild that keeps the layout writes it there.
    static LineRef InEdits(std::uint64_t offset, std::uint32_t size, LineKind kind, LineEnd end,
                           bool replaces) {
        return {offset, size, kind, end, kEditBit | (replaces ? kReplacesBit : 0U)};
    }

    [[nodiscard]] bool InEditStore() const { return (high_ & kEditBit) != 0; }
    [[nodiscard]] std::uint64_t Offset() const {
        return (static_cast<std::uint64_t>(high_ & kOffsetBits) << 32U) | low_;
    }
    [[nodiscard]] std::uint32_t Size() const { return size_; }
    [[nodiscard]] LineKind Kind() const {
        return static_cast<LineKind>((high_ >> kKindShift) & kTwoBits);
    }
    [[nodiscard]] LineEnd End() const {
        return static_cast<LineEnd>((high_ >> kEndShift) & kTwoBits);
    }
    [[nodiscard]] bool Replaces() const { return (high_ & kReplacesBit) != 0; }

    [[nodiscard]] LineRef WithEnd(LineEnd end) const {
        LineRef copy = *this;
        copy.high_ =
            (high_ & ~(kTwoBits << kEndShift)) | (static_cast<std::uint32_t>(end) << kEndShift);
        return copy;
    }
    // Whether both refer to the same bytes of the same store: the same line of the document.
    [[nodiscard]] bool SamePlace(LineRef other) const {
        return low_ == other.low_ && (high_ & kPlaceBits) == (other.high_ & kPlaceBits);
    }

private:
    static constexpr std::uint32_t kEditBit = 0x8000'0000U;
    static constexpr unsigned kKindShift = 29;
    static constexpr unsigned kEndShift = 27;
    static constexpr std::uint32_t kReplacesBit = 1U << 26U;
    static constexpr std::uint32_t kTwoBits = 0x3U;
    static constexpr std::uint32_t kOffsetBits = kReplacesBit - 1U;  // offsets below 2^58
    static constexpr std::uint32_t kPlaceBits = kEditBit | kOffsetBits;

    LineRef(std::uint64_t offset, std::uint32_t size, LineKind kind, LineEnd end,
            std::uint32_t flags)
        : size_(size),
          low_(static_cast<std::uint32_t>(offset)),
          high_((static_cast<std::uint32_t>(offset >> 32U) & kOffsetBits) |
                (static_cast<std::uint32_t>(kind) << kKindShift) |
                (static_cast<std::uint32_t>(end) << kEndShift) | flags) {}

    std::uint32_t size_ = 0;
    std::uint32_t low_ = 0;
    std::uint32_t high_ = 0;
};

// The bytes of a file as read. Unlike a string they are not zeroed before the read fills them,
// which on a large file is a pass over all of its memory saved.
class FileBytes {
public:
    FileBytes() = default;
    explicit FileBytes(std::size_t capacity)
        : data_(new char[capacity]), capacity_(capacity) {}  // default-initialised: not zeroed
    // A moved-from block is empty, not a size without bytes.
    FileBytes(FileBytes&& other) noexcept
        : data_(std::move(other.data_)),
          size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    FileBytes& operator=(FileBytes&& other) noexcept {
        data_ = std::move(other.data_);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
        return *this;
    }
    // A copy of a document copies its file's bytes.
    FileBytes(const FileBytes& other) : FileBytes(other.size_) {
        if (other.size_ > 0) {
            std::memcpy(data_.get(), other.data_.get(), other.size_);
        }
        size_ = other.size_;
    }
    FileBytes& operator=(const FileBytes& other) {
        if (this != &other) {
            FileBytes copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    ~FileBytes() = default;

    [[nodiscard]] char* Data() { return data_.get(); }
    [[nodiscard]] const char* Data() const { return data_.get(); }
    [[nodiscard]] std::size_t Size() const { return size_; }
    [[nodiscard]] std::size_t Capacity() const { return capacity_; }
    void SetSize(std::size_t size) { size_ = size; }  // at most Capacity()

    // Moves the bytes into a block of the given capacity, larger than the present one.
    void Grow(std::size_t capacity) {
        std::unique_ptr<char[]> larger(new char[capacity]);  // NOLINT(modernize-avoid-c-arrays)
        if (size_ > 0) {
            std::memcpy(larger.get(), data_.get(), size_);
        }
        data_ = std::move(larger);
        capacity_ = capacity;
    }

private:
    // A run-time sized block that std::vector or std::string would zero first.
    std::unique_ptr<char[]> data_;  // NOLINT(modernize-avoid-c-arrays)
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// The bytes every LineRef points into: the file as last read, kept whole and never changed, and the
// lines that edits composed since, appended one after another.
class LineStore {
public:
    // The longest line a LineRef can hold.
    static constexpr std::uint64_t kMaxLineSize = UINT32_MAX;

    [[nodiscard]] std::string_view View(LineRef line) const {
        const char* bytes = line.InEditStore() ? edits_.data() : file_.Data();
        return {bytes + line.Offset(), line.Size()};
    }

    // Takes over the bytes of a freshly read file and forgets every composed line.
    void AdoptFile(FileBytes&& bytes) {
        file_ = std::move(bytes);
        edits_.clear();
        edits_.shrink_to_fit();
    }

    // Appends a composed line; the caller has checked that it fits kMaxLineSize.
    LineRef AddEdit(std::string_view text, LineKind kind, LineEnd end, bool replaces) {
        if (text.empty()) {
            return LineRef().WithEnd(end);  // needs no bytes, so never shares a later line's offset
        }
        const std::uint64_t offset = edits_.size();
        edits_.append(text);
        return LineRef::InEdits(offset, static_cast<std::uint32_t>(text.size()), kind, end,
                                replaces);
    }

    [[nodiscard]] std::size_t EditBytes() const { return edits_.size(); }

    // The file as last adopted (a UTF-16 file as UTF-8).
    [[nodiscard]] std::string_view FileView() const { return {file_.Data(), file_.Size()}; }

    // Copies the composed lines still referred to into a fresh edit store and points the given
    // references at their new places; lines that later edits replaced are dropped. mark, an offset
    // in the edit store, moves with the lines: those at or after it stay so.
    void CompactEdits(const std::vector<LineRef*>& liveEditRefs, std::uint64_t& mark);

    void Clear() {
        file_ = FileBytes();
        edits_.clear();
        edits_.shrink_to_fit();
    }

private:
    FileBytes file_;
    std::string edits_;
};

}  // namespace halvet::detail
