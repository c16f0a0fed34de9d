// Every allocation that a member makes is made to fail in turn. The member must then give its
// failure result and leave the model, the lines it keeps for the next save, and the file as they
// were; and where no allocation failed, do its work.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <halvet/halvet.hpp>
#include <string>

#include "failing_allocator.hpp"
#include "temp_dir.hpp"

// A sanitized build would stop at an allocation too large to make, instead of throwing.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the sanitizer's name
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace halvet::test {
namespace {

// Long enough that no short-string buffer saves an allocation.
const std::string kLong(40, 'x');

// The file a case starts from: comments among the key lines, so that a save moves lines about.
std::string Original() {
    // The mark and the CR LF line ends are part of what a save must give back; the SaveBytes test
    // looks for this very beginning.
    std::string text = "\xEF\xBB\xBF;top\r\n[a]\r\nx=1\r\n";
    // The number makes each comment line different, so a line lost or out of order shows when
    // saved bytes are compared.
    for (int i = 0; i < 100; ++i) {
        text += ";comment " + std::to_string(i) + kLong + "\r\n";
    }
    // The sections a and b take the numbers 0 and 1, so one added later is number 2, which the
    // query test relies on.
    return text + "y=2\r\n[b]\r\nz=3\r\n";
}

// ASCII text as UTF-16LE with its mark.
std::string Utf16Le(std::string_view ascii) {
    std::string bytes = "\xFF\xFE";
    for (const char c : ascii) {
        bytes += c;
        // The zero high byte comes second, as little-endian order asks: "k" becomes 6B 00. This is
        // right for ASCII only.
        bytes += '\0';
    }
    return bytes;
}

// Made before any allocation fails.
const std::string kUtf16Document = Utf16Le("[u]\nk=" + kLong + "\n;c");

// Three views of one document, kept apart because a failed save may leave the model changed and
// the file as it was.
struct Snapshot {
    std::string model;  // every section with its key lines, as the queries give them
    std::string saved;  // what the object saves next
    std::string file;   // what the file at its path holds
    bool operator==(const Snapshot&) const = default;
};

// The file's bytes are not printed, so two snapshots that print alike may still differ in them.
void PrintTo(const Snapshot& s, std::ostream* os) { *os << s.model << "\n---\n" << s.saved; }

class Documents {
public:
    Documents() : path_(dir_.File("settings.ini")), scratch_(dir_.File("scratch.ini")) {}

    // A document read from Original(), with the path given to it.
    [[nodiscard]] Halvet Loaded() const {
        // The file is written anew on each call, which undoes whatever an earlier round saved
        // there.
        WriteBytes(path_, Original());
        Halvet doc;
        doc.Path(path_);
        // An ASSERT cannot stand here, since it returns without a value; after a failed read the
        // document is still handed back.
        EXPECT_TRUE(doc.Read());
        return doc;
    }

    // Taken with no allocation failing. Saving a copy elsewhere leaves doc as it was.
    [[nodiscard]] Snapshot Take(const Halvet& doc) const {
        Snapshot shot;
        for (std::int32_t i = 0; i < doc.SectCount(); ++i) {
            const std::string name = doc.GetSect(i);
            shot.model += "[" + name + "]\n";
            for (std::int32_t k = 0; k < doc.KeyCount(i); ++k) {
                const std::string key = doc.GetKey(name, k);
                shot.model += key + "=" + doc.GetValue(name, key) + "\n";
            }
        }
        Halvet copy = doc;
        // Without a path of its own the copy would save over path_, and shot.file would show the
        // copy's output instead of what the member under test left.
        copy.Path(scratch_);
        // A case may have turned Mode on, so the copy turns it off and writes only at the Save
        // below.
        copy.Mode(false);
        EXPECT_TRUE(copy.Save());
        shot.saved = ReadBytes(scratch_);
        shot.file = ReadBytes(path_);
        return shot;
    }

    [[nodiscard]] const std::string& Path() const { return path_; }

private:
    // Declared first because the initialisers of both paths call it, and members are initialised
    // in the order of declaration.
    TempDir dir_;
    std::string path_;
    std::string scratch_;
};

struct FailureCase {
    const char* label;
    std::function<void(Halvet&, const std::string& path)> prepare;  // after Loaded()
    // The one call under test, giving the member's own result. It runs once per round on a fresh
    // document, so it must act the same way each time.
    std::function<bool(Halvet&)> run;
    // With Mode on, an edit whose save fails keeps its change in the model and returns false.
    bool savesAfterEdit = false;
};

// The suite has no name generator, so gtest numbers the cases; the label, which may hold blanks,
// tells them apart in the output.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.label; }

class AllocationFailure : public ::testing::TestWithParam<FailureCase> {};

// A first run without failures records the state before and after. Then each round lets n
// allocations pass and fails the next, and the document must match one of those states.
TEST_P(AllocationFailure, GivesFalseAndChangesNothing) {
    const FailureCase& c = GetParam();
    Documents documents;
    // Preparation comes before any failure is armed, so only the allocations of run are counted.
    const auto prepared = [&] {
        Halvet doc = documents.Loaded();
        c.prepare(doc, documents.Path());
        return doc;
    };
    Halvet before = prepared();
    const Snapshot unchanged = documents.Take(before);
    ASSERT_TRUE(c.run(before));
    const Snapshot done = documents.Take(before);
    // If both snapshots were equal, the checks below could not tell work done from work refused.
    ASSERT_NE(done, unchanged) << "the case changes nothing";

    // For a member that makes three allocations, n = 0, 1 and 2 fail the first, second and third;
    // at n = 3 none fails and the loop ends.
    for (long n = 0;; ++n) {
        ASSERT_LT(n, 100000) << "no end of allocations";
        Halvet doc = prepared();
        failedAllocations = 0;
        FailAllocationAfter(n);
        const bool result = c.run(doc);
        // This has to come before the checks, since Take and the gtest macros allocate too.
        StopFailingAllocations();
        const bool failed = failedAllocations > 0;
        // A true result is allowed even when an allocation failed, provided the work is complete
        // and no error is left behind.
        if (result) {
            EXPECT_EQ(doc.LastError(), Halvet::Error{}) << "allocation " << n;
            EXPECT_EQ(documents.Take(doc), done) << "allocation " << n;
        } else {
            EXPECT_TRUE(failed) << "false without a failed allocation";
            EXPECT_EQ(doc.LastError().reason, Halvet::Reason::OutOfMemory) << "allocation " << n;
            EXPECT_NE(doc.LastError().system, 0) << "the system's number for it";
            const Snapshot now = documents.Take(doc);
            // The edit is in the model and in the next save, but the file still has its old bytes.
            // Only cases with savesAfterEdit may end this way.
            const Snapshot savedNothing{done.model, done.saved, unchanged.file};
            EXPECT_TRUE(now == unchanged || (c.savesAfterEdit && now == savedNothing))
                << "allocation " << n << "\n"
                << ::testing::PrintToString(now);
        }
        // The end is judged by the allocations and not by the result: a member that succeeds in
        // spite of a failed allocation may still have later ones to test.
        if (!failed || HasFailure()) {
            break;
        }
    }
}

void NoMore(Halvet& /*doc*/, const std::string& /*path*/) {}

INSTANTIATE_TEST_SUITE_P(
    Members, AllocationFailure,
    ::testing::Values(
        FailureCase{"Read of another file",
                    [](Halvet& doc, const std::string& path) {
                        // The file gets new content and the model an unsaved edit, so a Read that
                        // fails must keep a model that matches neither file content.
                        WriteBytes(path, "[other]\r\n" + kLong + "=1\r\n;" + kLong + "\r\n");
                        ASSERT_TRUE(doc.SetValue("a", kLong, kLong));
                    },
                    [](Halvet& doc) { return doc.Read(); }},
        FailureCase{"SetValue replacing a value", NoMore,
                    [](Halvet& doc) { return doc.SetValue("a", "x", kLong); }},
        FailureCase{"SetValue adding a key", NoMore,
                    [](Halvet& doc) { return doc.SetValue("a", kLong, kLong); }},
        FailureCase{"SetValue adding a section", NoMore,
                    [](Halvet& doc) { return doc.SetValue(kLong, kLong, kLong); }},
        FailureCase{"SetValue that compacts the composed lines",
                    [](Halvet& doc, const std::string& /*path*/) {
                        // Each value replaces the one before. Together they come to about 1.04
                        // million characters, of which the document needs only the last, so that
                        // the SetValue under test meets the compaction. Changing either number can
                        // move it out of that call.
                        const std::string big(1000, 'v');
                        for (int i = 0; i < 1040; ++i) {
                            ASSERT_TRUE(doc.SetValue("b", "z", big + std::to_string(i)));
                        }
                    },
                    [](Halvet& doc) { return doc.SetValue("b", "z", kLong); }},
        FailureCase{"Save after edits",
                    [](Halvet& doc, const std::string& /*path*/) {
                        // The numbers make 200 different keys, all new to a section that already
                        // has 100 comment lines; a new section follows.
                        for (int i = 0; i < 200; ++i) {
                            ASSERT_TRUE(doc.SetValue("a", kLong + std::to_string(i), kLong));
                        }
                        ASSERT_TRUE(doc.SetValue(kLong, "k", "v"));
                    },
                    [](Halvet& doc) { return doc.Save(); }},
        FailureCase{"ReadBytes of a UTF-16 document", NoMore,
                    [](Halvet& doc) { return doc.ReadBytes(kUtf16Document); }},
        FailureCase{"Save with the layout kept",
                    [](Halvet& doc, const std::string& /*path*/) {
                        // One save then has to deal with a changed value, an added key and a
                        // deleted section while keeping the layout.
                        doc.KeepLayout(true);
                        ASSERT_TRUE(doc.SetValue("a", "x", kLong));
                        ASSERT_TRUE(doc.SetValue("a", kLong, kLong));
                        ASSERT_TRUE(doc.Delete("b"));
                    },
                    [](Halvet& doc) { return doc.Save(); }},
        FailureCase{"Save of a UTF-16 document",
                    [](Halvet& doc, const std::string& /*path*/) {
                        // The model is now UTF-16 while the file at the path still holds the
                        // original text, so a save that fails must leave that text there.
                        ASSERT_TRUE(doc.ReadBytes(Utf16Le("[u]\nk=1\n;" + kLong + "\n")));
                        ASSERT_TRUE(doc.SetValue("u", "k", kLong));
                    },
                    [](Halvet& doc) { return doc.Save(); }},
        FailureCase{"SetValue that saves",
                    [](Halvet& doc, const std::string& /*path*/) { doc.Mode(true); },
                    [](Halvet& doc) { return doc.SetValue("a", kLong, kLong); }, true},
        FailureCase{"Delete of a key from two sections of the name",
                    [](Halvet& doc, const std::string& path) {
                        // The key x stands in both sections named a. Loaded() has already read the
                        // original text, so the new file must be read again.
                        WriteBytes(path, "[a]\r\nx=1\r\ny=" + kLong + "\r\n[a]\r\nx=2\r\n");
                        ASSERT_TRUE(doc.Read());
                    },
                    [](Halvet& doc) { return doc.Delete("a", "x"); }},
        FailureCase{"AddValue of one more line of a key", NoMore,
                    [](Halvet& doc) { return doc.AddValue("a", "x", kLong); }},
        FailureCase{"SetAll of a key of two sections of the name",
                    [](Halvet& doc, const std::string& path) {
                        WriteBytes(path, "[a]\r\nx=1\r\ny=" + kLong + "\r\n[a]\r\nx=2\r\n");
                        ASSERT_TRUE(doc.Read());
                    },
                    [](Halvet& doc) { return doc.SetAll("a", "x", kLong); }},
        FailureCase{"SetAll that matches no line and adds", NoMore,
                    [](Halvet& doc) {
                        // The only x has the value 1, so the test for "9" matches nothing and
                        // SetAll has to add a line.
                        return doc.SetAll("a", "x", kLong,
                                          [](std::string_view value) { return value == "9"; });
                    }},
        FailureCase{"DeleteAll of the lines that match",
                    [](Halvet& doc, const std::string& path) {
                        WriteBytes(path, "[a]\r\nx=1\r\ny=" + kLong + "\r\n[a]\r\nx=2\r\n");
                        ASSERT_TRUE(doc.Read());
                    },
                    [](Halvet& doc) {
                        // Only the x=2 of the second section matches; x=1 in the first has to
                        // stay.
                        return doc.DeleteAll("a", "x",
                                             [](std::string_view value) { return value == "2"; });
                    }},
        FailureCase{"Delete that saves",
                    [](Halvet& doc, const std::string& /*path*/) { doc.Mode(true); },
                    [](Halvet& doc) { return doc.Delete("a"); }, true}));

// SaveBytes has no false to return, so empty text stands for failure, and it counts as such only
// if an allocation did fail.
TEST(AllocationFailureInSaveBytes, GivesAllTheBytesOrNone) {
    Documents documents;
    Halvet doc = documents.Loaded();
    ASSERT_TRUE(doc.SetValue("a", kLong, kLong));
    const std::string whole = doc.SaveBytes();
    ASSERT_TRUE(whole.starts_with("\xEF\xBB\xBF;top"));
    for (long n = 0;; ++n) {
        ASSERT_LT(n, 1000) << "no end of allocations";
        failedAllocations = 0;
        FailAllocationAfter(n);
        const std::string bytes = doc.SaveBytes();
        StopFailingAllocations();
        EXPECT_TRUE(bytes == whole || (bytes.empty() && failedAllocations > 0)) << n;
        // Saving again with allocations working shows that the failed attempt left nothing half
        // done in the document.
        EXPECT_EQ(doc.SaveBytes(), whole) << "allocation " << n;
        if (failedAllocations == 0 || HasFailure()) {
            break;
        }
    }
}

TEST(AllocationFailureInQueries, GivesTheEmptyTextOrTheDefault) {
    Documents documents;
    Halvet doc = documents.Loaded();
    ASSERT_TRUE(doc.SetValue(kLong, kLong, kLong));
    const std::string fallback = "the default, long enough for the heap";
    // The failure is armed anew before each query, so that each one meets it at its first
    // allocation.
    FailAllocationAfter(0);
    const std::string section = doc.GetSect(2);
    FailAllocationAfter(0);
    const std::string key = doc.GetKey(kLong, 0);
    FailAllocationAfter(0);
    const std::string keyByNumber = doc.GetKey(doc.FindSect(kLong), 0);
    FailAllocationAfter(0);
    // The key does exist; the fallback comes back because the copy of its value cannot be made.
    // The last check reads the same value once allocations work.
    const std::string missing = doc.GetValue(kLong, kLong, fallback);
    StopFailingAllocations();
    EXPECT_EQ(section, "");
    EXPECT_EQ(key, "");
    EXPECT_EQ(keyByNumber, "");
    EXPECT_EQ(missing, fallback);
    EXPECT_EQ(doc.GetValue(kLong, kLong, fallback), kLong);
}

// 2 TiB without a block on disk: more than any memory holds, and far more than the model, which
// its size tells before a buffer is sized for it.
TEST(ReadOfAHugeFile, GivesFalseAndChangesNothing) {
    Documents documents;
    Halvet doc = documents.Loaded();
    const Snapshot before = documents.Take(doc);
    TempDir dir;
    const std::string huge = dir.File("huge.ini");
    // The file begins as a valid document, so its size is what Read has to refuse.
    WriteBytes(huge, "[s]\r\nk=v\r\n");
    // The operand is 64 bits wide because shifting a plain int by 40 is undefined where int has 32
    // bits.
    ExtendSparsely(huge, std::uint64_t{2} << 40U);
    doc.Path(huge);
    EXPECT_FALSE(doc.Read());
    EXPECT_EQ(doc.LastError().reason, Halvet::Reason::TooLarge);
    doc.Path(documents.Path());
    EXPECT_EQ(documents.Take(doc), before);
}

// The earlier path must go too: keeping "first.ini" would let a later save write to a file the
// caller meant to leave.
TEST(AllocationFailureInPath, LeavesNoPath) {
    Halvet doc;
    doc.Path("first.ini");
    const std::string longPath = "/nowhere/" + kLong + ".ini";
    FailAllocationAfter(0);
    doc.Path(longPath);
    StopFailingAllocations();
    EXPECT_EQ(doc.Path(), "");
}

}  // namespace
}  // namespace halvet::test
