// Large files read in parts side by side: every byte lands where it belongs whatever the bounds of
// the parts, and a file that changes or a read that fails meanwhile ends the read as a read in one
// go would have ended it.

#include "read_parts.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "document_fixture.hpp"
#include "file/io.hpp"

namespace halvet::test {
namespace {

using detail::FileBytes;

constexpr std::size_t kPage = 4096;
constexpr std::size_t kUsualMinimum = std::size_t{8} << 20U;

struct SizeCase {
    std::string label;
    std::size_t size;
    std::size_t minimum;  // the least part
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.label; }

class FileInParts : public DocumentTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(FileInParts, IsReadBackByteForByte) {
    const SizeCase& c = GetParam();
    const SmallParts parts(c.minimum);
    const std::string written = PlacedBytes(c.size);
    WriteBytes(path_, written);
    FileBytes bytes;
    detail::FileStamp stamp;
    Halvet::Error failure;
    ASSERT_TRUE(detail::ReadWholeFile(path_, bytes, stamp, failure))
        << static_cast<int>(failure.reason) << " " << failure.system;
    EXPECT_EQ(Difference(bytes, written), "");
}

INSTANTIATE_TEST_SUITE_P(Sizes, FileInParts,
                         ::testing::Values(SizeCase{"aByteUnderTwoParts", 2 * kPage - 1, kPage},
                                           SizeCase{"twoParts", 2 * kPage, kPage},
                                           SizeCase{"twoPartsAndAByte", 2 * kPage + 1, kPage},
                                           SizeCase{"threePartsAByteShort", 3 * kPage - 1, kPage},
                                           SizeCase{"sixteenPages", 16 * kPage, kPage},
                                           SizeCase{"partsOfUnevenPages", 100 * kPage + 3, kPage},
                                           SizeCase{"partsOffThePages", 50 * 1000 + 1, 1000},
                                           SizeCase{"partsOfAFewBytes", 999, 7},
                                           SizeCase{"usualPartsOnHugePages", 2 * kUsualMinimum + 3,
                                                    kUsualMinimum}),
                         LabelAsName());

// A file as a source reads it: its bytes, the size a fresh look gives, and how reads go wrong.
// Reads from gapFrom up to gapTo find the file's end (it was cut there and grew back between the
// reads); a read over a failing offset fails with the error its setter sets on the reading thread.
struct FakeFile final : detail::FileSource, detail::OffsetReader {
    struct Failure {
        std::size_t at;
        void (*setError)();
    };

    bool CurrentSize(std::uint64_t& size) override {
        size = reportedSize;
        return true;
    }

    std::ptrdiff_t ReadSome(char* data, std::size_t size) override {
        const std::ptrdiff_t got = ReadAt(data, size, offset);
        if (got > 0) {
            offset += static_cast<std::uint64_t>(got);
        }
        return got;
    }

    const OffsetReader* AtOffsets() const override { return inParts ? this : nullptr; }

    std::ptrdiff_t ReadAt(char* data, std::size_t size, std::uint64_t at) const override {
        const auto from = static_cast<std::size_t>(at);
        if ((from >= gapFrom && from < gapTo) || from >= bytes.size()) {
            return 0;
        }
        std::size_t got = std::min(size, bytes.size() - from);
        if (readMost > 0) {
            got = std::min(got, readMost);
        }
        if (from < gapFrom) {
            got = std::min(got, gapFrom - from);
        }
        for (const Failure& failure : failures) {
            if (failure.at >= from && failure.at < from + got) {
                failure.setError();
                return -1;
            }
        }
        std::copy_n(bytes.data() + from, got, data);
        return static_cast<std::ptrdiff_t>(got);
    }

    std::string bytes;
    std::uint64_t reportedSize = 0;
    std::size_t readMost = 0;  // bytes a read gives at most; 0: as many as asked for
    std::size_t gapFrom = 0;
    std::size_t gapTo = 0;
    std::vector<Failure> failures;
    bool inParts = true;
    std::uint64_t offset = 0;  // where ReadSome goes on
};

// The file is opened at kOpened bytes; then it is what the case says.
constexpr std::size_t kOpened = 64 * kPage + 123;

struct ChangeCase {
    std::string label;
    std::size_t length = kOpened;  // of the file when it is read
    std::uint64_t reportedSize = kOpened;
    std::size_t readMost = 0;
    std::size_t gapFrom = 0;
    std::size_t gapTo = 0;
    std::vector<FakeFile::Failure> failures{};
    std::size_t read = 0;           // bytes read, when it succeeds
    void (*failsWith)() = nullptr;  // sets the error it fails with
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.label; }

class ChangingFile : public ::testing::TestWithParam<ChangeCase> {};

// Read in parts and in one go, the outcome is the same and the one the case expects.
TEST_P(ChangingFile, EndsTheReadAsOneReadWould) {
    const ChangeCase& c = GetParam();
    const SmallParts parts(kPage);
    for (const bool inParts : {true, false}) {
        SCOPED_TRACE(inParts ? "in parts" : "in one go");
        FakeFile file;
        file.bytes = PlacedBytes(c.length);
        file.reportedSize = c.reportedSize;
        file.readMost = c.readMost;
        file.gapFrom = c.gapFrom;
        file.gapTo = c.gapTo;
        file.failures = c.failures;
        file.inParts = inParts;
        FileBytes bytes;
        Halvet::Error failure;
        // An error left on the calling thread is not the one to report.
        detail::SetNoMemoryError();
        const bool read = detail::ReadOpenFile(file, true, kOpened, bytes, failure);
        if (c.failsWith == nullptr) {
            ASSERT_TRUE(read) << static_cast<int>(failure.reason) << " " << failure.system;
            EXPECT_EQ(Difference(bytes, std::string_view(file.bytes).substr(0, c.read)), "");
            continue;
        }
        EXPECT_FALSE(read);
        detail::Failed(failure);
        c.failsWith();
        const Halvet::Error expected = detail::LastSystemFailure();
        EXPECT_EQ(failure.reason, expected.reason);
        EXPECT_EQ(failure.system, expected.system);
    }
}

constexpr std::size_t kCut = kOpened * 3 / 4 + 5;

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangingFile,
    ::testing::Values(
        ChangeCase{.label = "wholeInShortReads", .readMost = 1000, .read = kOpened},
        ChangeCase{.label = "shrankBeforeTheRead",
                   .length = kCut,
                   .reportedSize = kCut,
                   .readMost = 3000,
                   .read = kCut},
        ChangeCase{.label = "emptiedBeforeTheRead", .length = 0, .reportedSize = 0, .read = 0},
        ChangeCase{.label = "cutAndGrownBackBetweenTheReads",
                   .gapFrom = kOpened / 4 + 1,
                   .gapTo = kOpened / 4 + 2,
                   .read = kOpened / 4 + 1},
        ChangeCase{.label = "cutAtAPageAndGrownBack",
                   .readMost = kPage,
                   .gapFrom = 8 * kPage,
                   .gapTo = 9 * kPage,
                   .read = 8 * kPage},
        ChangeCase{.label = "grewAsTheLookBeyondSays",
                   .length = kOpened + 5000,
                   .reportedSize = kOpened + 5000,
                   .read = kOpened + 5000},
        ChangeCase{.label = "grewOnBeyondWhatTheLookSaid",
                   .length = kOpened + 9000,
                   .reportedSize = kOpened + 5000,
                   .read = kOpened + 5001},
        ChangeCase{.label = "grewThoughItsSizeSaysItShrank",
                   .length = kOpened + 5,
                   .reportedSize = kOpened - 10,
                   .read = kOpened + 1},
        ChangeCase{.label = "failsInTheLastPart",
                   .failures = {{kOpened - 1, detail::SetDeadlockError}},
                   .failsWith = detail::SetDeadlockError},
        ChangeCase{.label = "failsInTheFirstPart",
                   .failures = {{10, detail::SetMissingError}},
                   .failsWith = detail::SetMissingError},
        ChangeCase{.label = "theFirstFailureInTheFileCounts",
                   .readMost = kPage,
                   .failures = {{kOpened - 1, detail::SetDeadlockError},
                                {kOpened / 2, detail::SetMissingError}},
                   .failsWith = detail::SetMissingError},
        ChangeCase{.label = "aFailureBeyondWhereTheFileEndedIsNone",
                   .gapFrom = kOpened / 4,
                   .gapTo = kOpened / 4 + 1,
                   .failures = {{kOpened - 1, detail::SetDeadlockError}},
                   .read = kOpened / 4},
        ChangeCase{.label = "failsInTheLookBeyond",
                   .length = kOpened + 10,
                   .reportedSize = kOpened + 10,
                   .failures = {{kOpened + 2, detail::SetDeadlockError}},
                   .failsWith = detail::SetDeadlockError}),
    LabelAsName());

}  // namespace
}  // namespace halvet::test
