// A file larger than the model holds is refused by its size, before a buffer for it is allocated:
// TooLarge, also where memory could not hold it, which here a child's address space limited to
// little more than it uses makes sure of. A UTF-16 file may be twice as large, since its ASCII
// halves in UTF-8: one larger than the model's text but not that large is read, and then it is
// memory that runs out.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <new>
#include <string>

#include "address_space.hpp"
#include "document_fixture.hpp"
#include "file/io.hpp"
#include "run_in_child.hpp"

namespace halvet::test {
namespace {

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30U;

struct OversizeCase {
    const char* label;
    std::string head;  // the file's first bytes; the rest is a hole up to size
    std::uint64_t size;
    Halvet::Reason reason;
};

void PrintTo(const OversizeCase& c, std::ostream* os) { *os << c.label; }

class OversizedFile : public DocumentTest, public ::testing::WithParamInterface<OversizeCase> {};

TEST_P(OversizedFile, IsRefusedByReadAndReadBytesBeforeItsBytesAreHeld) {
    const OversizeCase& c = GetParam();
    WriteBytes(path_, c.head);
    ExtendSparsely(path_, c.size);
    const std::string verdict = RunInChild([&]() -> std::string {
        // ReadBytes takes the file mapped, which holds no memory for its hole.
        const int file = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        void* const mapped =
            file < 0 ? MAP_FAILED : ::mmap(nullptr, c.size, PROT_READ, MAP_PRIVATE, file, 0);
        if (mapped == MAP_FAILED) {
            return "skip: the file cannot be mapped";
        }
        if (!LimitAddressSpace(kGiB)) {
            return "skip: the address space cannot be limited";
        }
        const auto reasonOf = [](bool read, const Halvet& doc) {
            return read ? std::string("read")
                        : std::to_string(static_cast<int>(doc.LastError().reason));
        };
        const std::string expected = std::to_string(static_cast<int>(c.reason));
        Halvet doc;
        doc.Path(path_);
        std::string wrong;
        if (const std::string got = reasonOf(doc.Read(), doc); got != expected) {
            wrong += "Read: " + got + "; ";
        }
        const std::string_view bytes(static_cast<const char*>(mapped), c.size);
        if (const std::string got = reasonOf(doc.ReadBytes(bytes), doc); got != expected) {
            wrong += "ReadBytes: " + got;
        }
        return wrong.empty() ? "" : wrong + " (expected " + expected + ")";
    });
    if (verdict.starts_with("skip: ")) {
        GTEST_SKIP() << verdict;
    }
    EXPECT_EQ(verdict, "");
}

INSTANTIATE_TEST_SUITE_P(
    Limits, OversizedFile,
    ::testing::Values(OversizeCase{"utf-8 of 17 GiB", "[s]\nk=v\n", 17 * kGiB,
                                   Halvet::Reason::TooLarge},
                      OversizeCase{"utf-16 of 33 GiB", std::string("\xFF\xFE[\0s\0]\0\n\0", 10),
                                   33 * kGiB, Halvet::Reason::TooLarge},
                      OversizeCase{"utf-16 of 17 GiB", std::string("\xFE\xFF\0[\0s\0]\0\n", 10),
                                   17 * kGiB, Halvet::Reason::OutOfMemory}),
    LabelAsName());

// A file of a few bytes at opening that has grown beyond the model's limit by the time its end is
// read: it is not read further into a buffer of that size.
class GrowingSource final : public detail::FileSource {
public:
    bool CurrentSize(std::uint64_t& size) override {
        size = 17 * kGiB;
        return true;
    }
    std::ptrdiff_t ReadSome(char* data, std::size_t size) override {
        const std::size_t some = std::min<std::size_t>(size, kText.size() - offset_);
        std::memcpy(data, kText.data() + offset_, some);
        offset_ += some;
        return static_cast<std::ptrdiff_t>(some);
    }

private:
    static constexpr std::string_view kText = "[s]\nk=v\n; grown";
    std::size_t offset_ = 0;
};

TEST(GrownFile, BeyondTheLimitIsRefusedBeforeItsBytesAreHeld) {
    const std::string verdict = RunInChild([]() -> std::string {
        if (!LimitAddressSpace(kGiB)) {
            return "skip: the address space cannot be limited";
        }
        GrowingSource source;
        detail::FileBytes bytes;
        Halvet::Error failure;
        try {
            if (detail::ReadOpenFile(source, true, 8, bytes, failure)) {
                return "read " + std::to_string(bytes.Size()) + " bytes";
            }
        } catch (const std::bad_alloc&) {
            return "memory ran out";
        }
        return failure.reason == Halvet::Reason::TooLarge ? "" : "another failure";
    });
    if (verdict.starts_with("skip: ")) {
        GTEST_SKIP() << verdict;
    }
    EXPECT_EQ(verdict, "");
}

}  // namespace
}  // namespace halvet::test
