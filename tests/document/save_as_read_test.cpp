// A save of a model that no edit changed since it was read skips the rebuild when the layout is
// kept, and writes the file's own bytes when their line ends stay. Each case here is saved to the
// file and compared with what a twin document, read from the same bytes and edited alike, builds
// through the whole rebuild (SaveBytes), before and after edits and new reads.

#include <gtest/gtest.h>

#include <array>
#include <functional>

#include "document_fixture.hpp"

namespace halvet::test {
namespace {

struct AsReadFile {
    const char* label;
    std::string bytes;
};

void PrintTo(const AsReadFile& c, std::ostream* os) { *os << c.label; }

// The ASCII text as UTF-16 with its mark.
std::string Utf16Of(std::string_view text, bool bigEndian) {
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char c : text) {
        out += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
    }
    return out;
}

struct Setting {
    const char* label;
    Halvet::Grammar grammar;
    bool keepLayout;
};

const std::array<Setting, 3> kSettings{{
    {"exact, layout kept", Halvet::Grammar::Exact, true},
    {"common", Halvet::Grammar::Common, false},
    {"exact, by design", Halvet::Grammar::Exact, false},
}};

struct Edit {
    const char* label;
    std::function<void(Halvet&)> apply;
};

const std::array<Edit, 8> kEdits{{
    {"none", [](Halvet&) {}},
    {"value of a key", [](Halvet& d) { d.SetValue("a", "x", "changed"); }},
    {"new key", [](Halvet& d) { d.SetValue("a", "added", "1"); }},
    {"new section", [](Halvet& d) { d.SetValue("new", "k", "v"); }},
    {"key deleted", [](Halvet& d) { d.Delete("a", "x"); }},
    {"section deleted", [](Halvet& d) { d.Delete("a", ""); }},
    {"nothing to delete", [](Halvet& d) { d.Delete("no such section", ""); }},
    {"uncommented",
     [](Halvet& d) {
         d.Uncomment(true);
         d.SetValue("a", "gone", "back");
     }},
}};

class SaveAsRead : public DocumentTest, public ::testing::WithParamInterface<AsReadFile> {
protected:
    void ReadBoth(const Setting& setting, std::string_view bytes) {
        for (Halvet* d : {&doc_, &twin_}) {
            d->LineGrammar(setting.grammar);
            d->KeepLayout(setting.keepLayout);
        }
        twin_.Path(dir_.File("twin.ini"));
        Load(bytes);
        ASSERT_TRUE(twin_.ReadBytes(bytes));
    }

    // Saves the document and expects the file to hold what the twin's rebuild gives.
    void ExpectSavedAsRebuilt(const char* when) { ExpectSavedAsRebuilt(when, doc_); }
    void ExpectSavedAsRebuilt(const char* when, Halvet& doc) {
        SCOPED_TRACE(when);
        ASSERT_TRUE(doc.Save());
        EXPECT_EQ(Saved(), twin_.SaveBytes());
    }

    Halvet twin_;
};

TEST_P(SaveAsRead, WritesWhatTheRebuildWrites) {
    for (const Setting& setting : kSettings) {
        for (const Edit& edit : kEdits) {
            SCOPED_TRACE(std::string(setting.label) + ", edit: " + edit.label);
            ReadBoth(setting, GetParam().bytes);
            edit.apply(doc_);
            edit.apply(twin_);
            ExpectSavedAsRebuilt("first save");
            ExpectSavedAsRebuilt("saved again");
            for (Halvet* d : {&doc_, &twin_}) {
                d->SetValue("a", "later", "1");
            }
            ExpectSavedAsRebuilt("edited after the save");
        }
    }
}

TEST_P(SaveAsRead, AReadAfterAnEditStartsAfreshAndAnEditAfterItCounts) {
    for (const Setting& setting : kSettings) {
        SCOPED_TRACE(setting.label);
        ReadBoth(setting, GetParam().bytes);
        doc_.Delete("a", "");  // not saved: the next read forgets it
        ASSERT_TRUE(doc_.Read());
        ExpectSavedAsRebuilt("read again");
        ASSERT_TRUE(doc_.Read());
        ASSERT_TRUE(twin_.ReadBytes(Saved()));
        for (Halvet* d : {&doc_, &twin_}) {
            d->Delete("b", "");
        }
        ExpectSavedAsRebuilt("edited after the read");
        // A moved or copied document keeps what it knows of its lines.
        for (Halvet* d : {&doc_, &twin_}) {
            d->SetValue("b", "y", "2");
        }
        Halvet moved(std::move(doc_));
        ExpectSavedAsRebuilt("edited, then moved", moved);
        moved.SetValue("b", "y", "3");
        twin_.SetValue("b", "y", "3");
        Halvet copied(moved);
        ExpectSavedAsRebuilt("edited, then copied", copied);
        doc_ = std::move(moved);
    }
}

// A save by design moves lines, after which the lines are no longer those of the file read.
TEST_P(SaveAsRead, ASaveWithTheLayoutKeptAfterOneByDesignWritesTheMovedLines) {
    ReadBoth(kSettings[2], GetParam().bytes);
    ExpectSavedAsRebuilt("by design");
    for (Halvet* d : {&doc_, &twin_}) {
        d->KeepLayout(true);
    }
    ExpectSavedAsRebuilt("then with the layout kept");
}

INSTANTIATE_TEST_SUITE_P(
    Files, SaveAsRead,
    ::testing::Values(AsReadFile{"lf", "; top\n[a]\nx=1\n; c\n;gone=1\ny=2\n\n[b]\nz=3\n"},
                      AsReadFile{"crlf without a last end", "[a]\r\nx=1\r\n[b]\r\ny=2"},
                      AsReadFile{"mixed ends", "[a]\rx=1\r\n\n[b]\ny=2\r"},
                      AsReadFile{"last line a key without an end", "[a]\nx=1\n[b]\nz=3"},
                      AsReadFile{"blank lines at the end", "[a]\nx=1\n\n\n"},
                      AsReadFile{"byte-order mark", "\xEF\xBB\xBF[a]\r\nx=1\r\n"},
                      AsReadFile{"two byte-order marks", "\xEF\xBB\xBF\xEF\xBB\xBF[a]\nx=1\n"},
                      AsReadFile{"keys above the first header", "k=0\n; c\n[a]\nx=1\n[b]\n"},
                      AsReadFile{"value continued", "[a]\nx=1\n  more\ny=2 \\\n  rest\n[b]\nz=3\n"},
                      AsReadFile{"namesakes", "[a]\nx=1\n[a]\nx=2\n[b]\n"},
                      AsReadFile{"no sections", "; only a comment\n"},
                      AsReadFile{"utf16 little endian",
                                 Utf16Of("[a]\r\nx=1\r\n[b]\r\ny=2\r\n", false)},
                      AsReadFile{"utf16 big endian", Utf16Of("[a]\nx=1\n[b]\ny=2", true)}),
    LabelAsName());

}  // namespace
}  // namespace halvet::test
