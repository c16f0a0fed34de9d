#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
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
// end, in one 64-bit word rather than a string per line, because a large file holds millions of
// lines and the raw lines and the key lines of the model refer to the same bytes instead of holding
// two copies of them. The word holds an offset below kMaxOffset (16 GiB) and a size of at most
// kMaxSize (16 MiB - 1).
class LineRef {
public:
    static constexpr std::uint64_t kMaxOffset = std::uint64_t{1} << 34U;
    static constexpr std::uint32_t kMaxSize = (std::uint32_t{1} << 24U) - 1U;

    // An empty line, which is an other line.
    LineRef() = default;

    // The caller has checked offset against kMaxOffset and size against kMaxSize. The file's own
    // bytes of the end follow the text (none for a last line without one).
    static LineRef InFile(std::uint64_t offset, std::uint32_t size, LineKind kind, LineEnd end) {
        return {offset, size, kind, end, kEndFollowsBit};
    }
    static LineRef InEdits(std::uint64_t offset, std::uint32_t size, LineKind kind, LineEnd end) {
        return {offset, size, kind, end, kEditBit};
    }

    [[nodiscard]] bool InEditStore() const { return (bits_ & kEditBit) != 0; }
    [[nodiscard]] std::uint64_t Offset() const { return bits_ & kOffsetBits; }
    [[nodiscard]] std::uint32_t Size() const {
        return static_cast<std::uint32_t>(bits_ >> kSizeShift) & kMaxSize;
    }
    [[nodiscard]] LineKind Kind() const {
        return static_cast<LineKind>((bits_ >> kKindShift) & kTwoBits);
    }
    [[nodiscard]] LineEnd End() const {
        return static_cast<LineEnd>((bits_ >> kEndShift) & kTwoBits);
    }

    // A line of the file whose end changes no longer has its end's bytes after it.
    [[nodiscard]] LineRef WithEnd(LineEnd end) const {
        if (end == End()) {
            return *this;
        }
        LineRef copy = *this;
        copy.bits_ = (bits_ & ~((kTwoBits << kEndShift) | kEndFollowsBit)) |
                     (static_cast<std::uint64_t>(end) << kEndShift);
        return copy;
    }
    // Whether the bytes of the line's end follow its text in the store, as they did in the file
    // read: the line with its end is then one run of the store's bytes.
    [[nodiscard]] bool EndFollows() const { return (bits_ & kEndFollowsBit) != 0; }
    // Whether both refer to the same bytes of the same store: the same line of the document.
    [[nodiscard]] bool SamePlace(LineRef other) const {
        return (bits_ & kPlaceBits) == (other.bits_ & kPlaceBits);
    }

private:
    static constexpr std::uint64_t kOffsetBits = kMaxOffset - 1U;
    static constexpr unsigned kSizeShift = 34;
    static constexpr unsigned kEndShift = 58;
    static constexpr unsigned kKindShift = 60;
    static constexpr std::uint64_t kEndFollowsBit = std::uint64_t{1} << 62U;
    static constexpr std::uint64_t kEditBit = std::uint64_t{1} << 63U;
    static constexpr std::uint64_t kTwoBits = 0x3U;
    static constexpr std::uint64_t kPlaceBits = kEditBit | kOffsetBits;

    LineRef(std::uint64_t offset, std::uint32_t size, LineKind kind, LineEnd end,
            std::uint64_t flags)
        : bits_((offset & kOffsetBits) |
                (static_cast<std::uint64_t>(size & kMaxSize) << kSizeShift) |
                (static_cast<std::uint64_t>(end) << kEndShift) |
                (static_cast<std::uint64_t>(kind) << kKindShift) | flags) {}

    std::uint64_t bits_ = 0;
};
static_assert(sizeof(LineRef) == 8);

// Memory for the large blocks of a document: the file's bytes and its line list. Throws
// std::bad_alloc when there is none; FreeBlock takes the size that AllocateBlock was given.
// ReleaseBlockFront gives the memory of the block's first bytes back to the system where it can,
// its contents then lost: for a list that is read once from the front and then freed.
void* AllocateBlock(std::size_t size);
void FreeBlock(void* block, std::size_t size) noexcept;
void ReleaseBlockFront(void* block, std::size_t size, std::size_t bytes) noexcept;

// A standard allocator on those blocks, for the line list.
template <class T>
class BlockAllocator {
public:
    using value_type = T;
    BlockAllocator() = default;
    template <class U>
    explicit BlockAllocator(const BlockAllocator<U>& /*other*/) noexcept {}

    T* allocate(std::size_t count) {
        if (count > SIZE_MAX / sizeof(T)) {
            throw std::bad_alloc();
        }
        return static_cast<T*>(AllocateBlock(count * sizeof(T)));
    }
    void deallocate(T* block, std::size_t count) noexcept { FreeBlock(block, count * sizeof(T)); }
    // An element that resize adds is left unwritten rather than zeroed: loading sizes the list once
    // and then writes every line it keeps, each part of a large file on its own thread, and a
    // zeroing first would be a pass over all of the list's memory on one thread.
    template <class U>
    void construct(U* /*element*/) noexcept {
        static_assert(std::is_trivially_copyable_v<U> && std::is_trivially_destructible_v<U>);
    }
    template <class U, class... Args>
    void construct(U* element, Args&&... args) {
        ::new (static_cast<void*>(element)) U(std::forward<Args>(args)...);
    }
    friend bool operator==(const BlockAllocator& /*a*/, const BlockAllocator& /*b*/) {
        return true;
    }
};

// The lines of a document in their order. resize leaves the lines it adds unset, for the caller to
// write.
using LineList = std::vector<LineRef, BlockAllocator<LineRef>>;

// The bytes of a file as read. Unlike a string they are not zeroed before the read fills them,
// which on a large file is a pass over all of its memory saved.
class FileBytes {
public:
    FileBytes() = default;
    explicit FileBytes(std::size_t capacity)  // not zeroed
        : data_(static_cast<char*>(AllocateBlock(capacity))), capacity_(capacity) {}
    // A moved-from block is empty, not a size without bytes.
    FileBytes(FileBytes&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)),
          size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)) {}
    FileBytes& operator=(FileBytes&& other) noexcept {
        if (this != &other) {
            FreeBlock(data_, capacity_);
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
            capacity_ = std::exchange(other.capacity_, 0);
        }
        return *this;
    }
    // A copy of a document copies its file's bytes.
    FileBytes(const FileBytes& other) : FileBytes(other.size_) {
        if (other.size_ > 0) {
            std::memcpy(data_, other.data_, other.size_);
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
    ~FileBytes() { FreeBlock(data_, capacity_); }

    [[nodiscard]] char* Data() { return data_; }
    [[nodiscard]] const char* Data() const { return data_; }
    [[nodiscard]] std::size_t Size() const { return size_; }
    [[nodiscard]] std::size_t Capacity() const { return capacity_; }
    void SetSize(std::size_t size) { size_ = size; }  // at most Capacity()

    // Moves the bytes into a block of the given capacity, larger than the present one.
    void Grow(std::size_t capacity) {
        FileBytes larger(capacity);
        if (size_ > 0) {
            std::memcpy(larger.data_, data_, size_);
        }
        larger.size_ = size_;
        *this = std::move(larger);
    }

private:
    char* data_ = nullptr;  // capacity_ bytes from AllocateBlock
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// The bytes every LineRef points into: the file as last read, kept whole and never changed, and the
// lines that edits composed since, appended one after another.
class LineStore {
public:
    // The longest line a LineRef can hold, and the most bytes that either store may hold.
    static constexpr std::uint64_t kMaxLineSize = LineRef::kMaxSize;
    static constexpr std::uint64_t kMaxStoreSize = LineRef::kMaxOffset;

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

    // Appends a composed line; the caller has checked that it fits kMaxLineSize. Throws
    // std::bad_alloc, as when memory runs out, when the edit store would outgrow kMaxStoreSize.
    LineRef AddEdit(std::string_view text, LineKind kind, LineEnd end) {
        if (text.empty()) {
            return LineRef().WithEnd(end);  // needs no bytes, so never shares a later line's offset
        }
        const std::uint64_t offset = edits_.size();
        if (offset + text.size() > kMaxStoreSize) {
            throw std::bad_alloc();
        }
        edits_.append(text);
        return LineRef::InEdits(offset, static_cast<std::uint32_t>(text.size()), kind, end);
    }

    [[nodiscard]] std::size_t EditBytes() const { return edits_.size(); }

    // The file as last adopted (a UTF-16 file as UTF-8).
    [[nodiscard]] std::string_view FileView() const { return {file_.Data(), file_.Size()}; }

    // Copies the composed lines still referred to into a fresh edit store and points the given
    // references at their new places; lines that later edits replaced are dropped.
    void CompactEdits(const std::vector<LineRef*>& liveEditRefs);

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
