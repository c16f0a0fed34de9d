// KeepLayout: a save writes every line that no edit touched as it was read and where it stood; only
// the edited lines change.

#include <gtest/gtest.h>

#include <functional>

#include "document_fixture.hpp"

namespace halvet::test {
namespace {

// One edit of one file read with the default grammar; saved is the exact text expected, so a line
// that moved or a changed line end fails the case.
struct LayoutCase {
    const char* label;
    std::string file;
    std::function<void(Halvet&)> edit;
    std::string saved;
};

// Prints the label in place of the file's bytes, which may hold marks and mixed line ends.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.label; }

// DocumentTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class KeptLayout : public DocumentTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(KeptLayout, SaveChangesOnlyTheEditedLines) {
    Load(GetParam().file);
    // Switched on after the read and before the edit, so that the edits are placed among the lines
    // as they were read.
    doc_.KeepLayout(true);
    GetParam().edit(doc_);
    ASSERT_TRUE(doc_.Save());
    EXPECT_EQ(Saved(), GetParam().saved);
    // A second save writes the same, and the file reads back as the model.
    EXPECT_EQ(doc_.SaveBytes(), GetParam().saved);
    Halvet again;
    again.Path(path_);
    ASSERT_TRUE(again.Read());
    ASSERT_EQ(again.SectCount(), doc_.SectCount());
    for (std::int32_t i = 0; i < doc_.SectCount(); ++i) {
        const std::string name = doc_.GetSect(i);
        EXPECT_EQ(again.GetSect(i), name);
        ASSERT_EQ(again.KeyCount(i), doc_.KeyCount(i)) << name;
        // GetKey takes a name and so reaches only the first namesake. The second bound keeps k
        // within that section when a later one of the same name has more keys.
        for (std::int32_t k = 0; k < doc_.KeyCount(i) && k < doc_.KeyCount(-1, name); ++k) {
            EXPECT_EQ(again.GetKey(name, k), doc_.GetKey(name, k));
        }
    }
}

// The indented lines hold no "=", so they are not keys here, yet they have to stay below the key
// they continue.
constexpr std::string_view kTox =
    "[tox]\n"
    "envlist =\n"
    "    py311\n"
    "    lint\n"
    "\n"
    "[testenv]\n"
    "# how the tests run\n"
    "deps = pytest\n"
    "commands =\n"
    "    pytest {posargs}\n";

// A new key goes right after the last key line of its section, together with the lines that
// continue it, or right after the header if there is no key. Comments and blank lines that follow
// are pushed down and not passed over. A line ending in a backslash is continued by the next one,
// but a line of only blanks and tabs ends that.
INSTANTIATE_TEST_SUITE_P(
    Edits, KeptLayout,
    ::testing::Values(
        LayoutCase{"no edit writes the bytes read",
                   "\xEF\xBB\xBF; top\r\n[A]\na=1\r;b\n\n  x\n[B]\nk=1\nk=2\n;end", [](Halvet&) {},
                   "\xEF\xBB\xBF; top\r\n[A]\na=1\r;b\n\n  x\n[B]\nk=1\nk=2\n;end"},
        LayoutCase{"a value changed in place between comments",
                   "[db]\n; the host\nhost=a\n; the port\nport=1\n; end\n",
                   [](Halvet& d) { d.SetValue("db", "host", "b"); },
                   "[db]\n; the host\nhost=b\n; the port\nport=1\n; end\n"},
        LayoutCase{"the same key set twice", "[s]\n;c\nk=1\n;d\n",
                   [](Halvet& d) {
                       // The second call replaces a line that was itself composed by an edit and
                       // not read from the file; it has to find the same place.
                       d.SetValue("s", "k", "2");
                       d.SetValue("s", "k", "3");
                   },
                   "[s]\n;c\nk=3\n;d\n"},
        LayoutCase{"a key added after a commented-out example",
                   "[mysqld]\nport=3306\n;bind-address=127.0.0.1\n\n[client]\nuser=x\n",
                   [](Halvet& d) { d.SetValue("mysqld", "bind-address", "0.0.0.0"); },
                   "[mysqld]\nport=3306\nbind-address=0.0.0.0\n;bind-address=127.0.0.1\n\n"
                   "[client]\nuser=x\n"},
        LayoutCase{"a key into a section without keys goes right after its header",
                   "[s]\n; nothing yet\n\n[t]\n", [](Halvet& d) { d.SetValue("s", "k", "v"); },
                   "[s]\nk=v\n; nothing yet\n\n[t]\n"},
        LayoutCase{"a key added twice stays after the last key line", "[s]\na=1\n;c\n",
                   [](Halvet& d) {
                       d.SetValue("s", "k", "1");
                       // Sets the line added just before, so it is replaced where it stands; "m"
                       // then counts it as the last key line and goes below it.
                       d.SetValue("s", "k", "2");
                       d.SetValue("s", "m", "3");
                   },
                   "[s]\na=1\nk=2\nm=3\n;c\n"},
        LayoutCase{"a key deleted, its comment kept", "[s]\n; about a\na=1\nb=2\n",
                   [](Halvet& d) { d.Delete("s", "a"); }, "[s]\n; about a\nb=2\n"},
        LayoutCase{"every line of a key deleted", "[s]\nk=1\n;c\nk=2\nm=3\n",
                   [](Halvet& d) { d.Delete("s", "k"); }, "[s]\n;c\nm=3\n"},
        LayoutCase{"a deleted key set again goes after the last key line", "[s]\na=1\n;c\nb=2\n",
                   [](Halvet& d) {
                       d.Delete("s", "a");
                       // Deleting gives up the old place: the key comes back as a new one after
                       // "b", not at the top where it was.
                       d.SetValue("s", "a", "9");
                   },
                   "[s]\n;c\nb=2\na=9\n"},
        LayoutCase{"a deleted key added and then set again stays where it was added",
                   "[s]\na=1\n;c\nb=1\n",
                   [](Halvet& d) {
                       d.Delete("s", "b");
                       // With the old "b" gone, "a=1" is the last key line, so the new one lands
                       // above ";c", and the next call leaves it there.
                       d.SetValue("s", "b", "2");
                       d.SetValue("s", "b", "3");
                   },
                   "[s]\na=1\nb=3\n;c\n"},
        LayoutCase{"a key deleted after the new key's place", "[s]\na=1\n;c\nb=2\n",
                   [](Halvet& d) {
                       d.Delete("s", "b");
                       // The deleted "b" no longer marks the end of the keys, so "n" goes after
                       // "a" and not below ";c".
                       d.SetValue("s", "n", "1");
                   },
                   "[s]\na=1\nn=1\n;c\n"},
        LayoutCase{"a section deleted keeps its comments",
                   "; top\n[a]\nx=1\n; about y\ny=2\n\n[b]\nz=3\n",
                   [](Halvet& d) { d.Delete("a"); }, "; top\n; about y\n\n[b]\nz=3\n"},
        LayoutCase{"namesake sections all deleted", "[a]\nx=1\n[b]\ny=1\n[a]\n;c\nx=2\n",
                   [](Halvet& d) { d.Delete("a"); }, "[b]\ny=1\n;c\n"},
        LayoutCase{"a section deleted, then added again at the end", "[a]\nx=1\n;c\n[b]\ny=1\n",
                   [](Halvet& d) {
                       d.Delete("a");
                       // The section is new again and goes to the end of the file with a blank
                       // line before it; its old comment stays at the top.
                       d.SetValue("a", "x", "2");
                   },
                   ";c\n[b]\ny=1\n\n[a]\nx=2\n"},
        LayoutCase{"a new section at the end", "[a]\nx=1\n; tail",
                   [](Halvet& d) { d.SetValue("b", "k", "v"); }, "[a]\nx=1\n; tail\n\n[b]\nk=v\n"},
        LayoutCase{"continuation lines stay with their key", std::string(kTox),
                   [](Halvet& d) {
                       // The blank belongs to the name and to the value in the default grammar, so
                       // they are passed with it to find "deps = pytest" and to write the line in
                       // the same form.
                       d.SetValue("testenv", "deps ", " pytest-xdist");
                       // The last key is "commands ", and the new line goes below its indented
                       // line, not between the two.
                       d.SetValue("testenv", "setenv", "A=1");
                       d.SetValue("tox", "skipsdist", "true");
                   },
                   "[tox]\nenvlist =\n    py311\n    lint\nskipsdist=true\n\n[testenv]\n"
                   "# how the tests run\ndeps = pytest-xdist\ncommands =\n    pytest {posargs}\n"
                   "setenv=A=1\n"},
        LayoutCase{"a new key does not join a backslash continuation",
                   "[Service]\nExecStart=/bin/run \\\n--fast \\\n--quiet\n; end\n",
                   [](Halvet& d) { d.SetValue("Service", "User", "nobody"); },
                   "[Service]\nExecStart=/bin/run \\\n--fast \\\n--quiet\nUser=nobody\n; end\n"},
        LayoutCase{"a blank line ends a value that ends in a backslash",
                   "[s]\npath=C:\\temp\\\n\n[t]\nx=1\n",
                   [](Halvet& d) { d.SetValue("s", "n", "1"); },
                   "[s]\npath=C:\\temp\\\nn=1\n\n[t]\nx=1\n"},
        LayoutCase{"a line of blanks and tabs ends it too, also within a continuation",
                   "[s]\ncmd=a \\\n  b \\\n \t\r\nc \\\n\r\n; end\n",
                   [](Halvet& d) {
                       d.SetValue("s", "n", "1");
                       // Only the key's own line is replaced. The continuing "  b \" stays, and
                       // the new value ends in a backslash so that it still leads on to it.
                       d.SetValue("s", "cmd", "z \\");
                   },
                   "[s]\ncmd=z \\\n  b \\\nn=1\n \t\r\nc \\\n\r\n; end\n"},
        LayoutCase{"key lines above the first header stay", "k=0\n;c\n[s]\na=1\n",
                   [](Halvet& d) { d.SetValue("s", "a", "2"); }, "k=0\n;c\n[s]\na=2\n"},
        LayoutCase{"every section deleted", "[a]\nx=1\n", [](Halvet& d) { d.Delete("a"); }, "\n"},
        LayoutCase{"no edit of a file of only a UTF-8 mark", "\xEF\xBB\xBF", [](Halvet&) {},
                   "\xEF\xBB\xBF"},
        LayoutCase{"no edit of a file of only a UTF-16LE mark", "\xFF\xFE", [](Halvet&) {},
                   "\xFF\xFE"},
        LayoutCase{"no edit of a file of only a UTF-16BE mark", "\xFE\xFF", [](Halvet&) {},
                   "\xFE\xFF"},
        LayoutCase{"every section deleted after a mark", "\xEF\xBB\xBF[a]\nx=1\n",
                   [](Halvet& d) { d.Delete("a"); }, "\xEF\xBB\xBF"}));

TEST_F(DocumentTest, KeepLayoutPlacesAKeyThatWouldReadAsACommentAsAKey) {
    Load("[s]\na=1\n;c\n");
    doc_.KeepLayout(true);
    doc_.SetValue("s", ";k", "v");
    // "b" goes below ";k=v": a line set as a key counts as the section's last key line even though
    // its text looks like a comment.
    doc_.SetValue("s", "b", "2");
    EXPECT_EQ(doc_.SaveBytes(), "[s]\na=1\n;k=v\nb=2\n;c\n");
    EXPECT_EQ(doc_.SaveBytes(), "[s]\na=1\n;k=v\nb=2\n;c\n") << "and only once";
}

TEST_F(DocumentTest, KeepLayoutTellsAddedKeysFromReplacedOnesAcrossACompaction) {
    const std::string third(300'000, 'x');
    Load("[s]\nx=0\n;c\nb=1\n");
    doc_.KeepLayout(true);
    for (const char* tail : {"a", "b", "c"}) {
        // Three values of 300,000 bytes make about 900,000, still below a MiB, so nothing is
        // compacted yet.
        doc_.SetValue("s", "x", third + tail);  // two of them dead before the rebuild
    }
    // The bytes are not needed here; the call is made so that the edits after it meet a document
    // that was saved once.
    static_cast<void>(doc_.SaveBytes());
    doc_.Delete("s", "b");
    // This "b" is an added key and belongs above ";c", while the one read from the file stood
    // below it.
    doc_.SetValue("s", "b", "v");
    // 600,000 more bytes bring the sum to about 1,500,000, past the MiB. The added "b" has to be
    // known as added after its line was moved in memory.
    doc_.SetValue("s", "b", third + third);  // the composed lines pass a MiB and are compacted
    doc_.SetValue("s", "b", "w");
    // "b=w" above ";c" shows that the place was kept; taken for a replaced line, it would stand
    // below.
    EXPECT_EQ(doc_.SaveBytes(), "[s]\nx=" + third + "c\nb=w\n;c\n");
}

TEST_F(DocumentTest, KeepLayoutGivesTheEndlessLastLineAnEndOnceItIsNoLongerLast) {
    Load("[a]\nx=1\n[b]\ny=2");
    doc_.KeepLayout(true);
    // "y=2" had no line end in the file; without one the new section's lines would run on in the
    // same line.
    doc_.SetValue("c", "z", "3");
    EXPECT_EQ(doc_.SaveBytes(), "[a]\nx=1\n[b]\ny=2\n\n[c]\nz=3\n");
    doc_.Delete("c");
    EXPECT_EQ(doc_.SaveBytes(), "[a]\nx=1\n[b]\ny=2\n\n") << "the end it was saved with stays";
    Load("[a]\nx=1\n[b]");
    // The switch is still on after the second Load, which reading does not reset. Here it is a
    // header without an end that needs one before a key can follow.
    doc_.SetValue("b", "y", "2");
    EXPECT_EQ(doc_.SaveBytes(), "[a]\nx=1\n[b]\ny=2\n");
    doc_.Delete("b", "y");
    EXPECT_EQ(doc_.SaveBytes(), "[a]\nx=1\n[b]\n");
}

// The save by design gave the file's last line an end in the lines; the model's own line still has
// none, and so has the line that replaces it while it stays last.
TEST_F(DocumentTest, KeepLayoutLeavesTheReplacedLastKeyLineWithoutAnEndAfterARebuild) {
    Load("[s]\nk=v");
    // Saved with KeepLayout off, so the file on disk and the model's own line now differ in the
    // end of the last line.
    ASSERT_TRUE(doc_.Save());
    EXPECT_EQ(Saved(), "[s]\nk=v\n");
    doc_.KeepLayout(true);
    doc_.SetValue("s", "k", "w");
    EXPECT_EQ(doc_.SaveBytes(), "[s]\nk=w");
    // "k" is no longer last and needs its end now, and the added line gets one too.
    doc_.SetValue("s", "n", "1");
    EXPECT_EQ(doc_.SaveBytes(), "[s]\nk=w\nn=1\n");
}

TEST_F(DocumentTest, KeepLayoutIsOffByDefaultAndAfterRelease) {
    EXPECT_FALSE(doc_.KeepLayout());
    doc_.KeepLayout(true);
    EXPECT_TRUE(doc_.KeepLayout());
    // Release resets this switch with the rest, so it has to be set again before the next file.
    doc_.Release();
    EXPECT_FALSE(doc_.KeepLayout());
}

TEST_F(DocumentTest, KeepLayoutHoldsOverSeveralSavesAndASwitchFromTheRebuild) {
    Load("[s]\n;c\na=1\n;d\nb=2\n");
    doc_.SetValue("s", "a", "2");
    ASSERT_TRUE(doc_.Save());  // the rebuild moves the comments below the key lines
    EXPECT_EQ(Saved(), "[s]\na=2\nb=2\n;c\n;d\n");
    // From here the layout to keep is that of the last save, with the comments below the keys, and
    // not the one first read.
    doc_.KeepLayout(true);
    doc_.SetValue("s", "a", "3");
    doc_.SetValue("s", "n", "1");
    ASSERT_TRUE(doc_.Save());
    EXPECT_EQ(Saved(), "[s]\na=3\nb=2\nn=1\n;c\n;d\n");
    // "n" was added before the last save and is by now one of the saved lines, so it is replaced
    // where it stands.
    doc_.SetValue("s", "n", "2");
    doc_.Delete("s", "b");
    ASSERT_TRUE(doc_.Save());
    EXPECT_EQ(Saved(), "[s]\na=3\nn=2\n;c\n;d\n");
}

TEST_F(DocumentTest, KeepLayoutPlacesEditsAfterTheEditStoreWasCompacted) {
    // Values of half a MiB each push the composed lines past the compaction threshold.
    const std::string big(std::size_t{1} << 19U, 'x');
    Load("[s]\n;c\na=1\n;d\nb=2\n;e\n");
    doc_.KeepLayout(true);
    // Each round leaves the former "b" of 524,288 bytes dead, so the store is compacted several
    // times on the way. "n" is added in the first round and replaced in the others, and must stay
    // right below "b".
    for (int i = 0; i < 6; ++i) {
        doc_.SetValue("s", "b", big + std::to_string(i));
        doc_.SetValue("s", "n", std::to_string(i));
    }
    EXPECT_EQ(doc_.SaveBytes(), "[s]\n;c\na=1\n;d\nb=" + big + "5\nn=5\n;e\n");
    doc_.SetValue("s", "b", big);
    // Now "a" is the one replaced over and over, while "b" and "n" have to come through the
    // compactions with their text and places.
    for (int i = 0; i < 4; ++i) {
        doc_.SetValue("s", "a", big + std::to_string(i));
    }
    EXPECT_EQ(doc_.SaveBytes(), "[s]\n;c\na=" + big + "3\n;d\nb=" + big + "\nn=5\n;e\n");
}

// The two ways to save one file, side by side.
TEST_F(DocumentTest, TheRebuildAndTheKeptLayoutOfOneFile) {
    constexpr std::string_view kFile =
        "[server]\n; the address to listen on\nhost=0.0.0.0\n; port=8080 is the default\nport=80\n"
        "[paths]\nroot=/srv\n";
    // Load brings the file back for the second pass, so the edits of the first do not carry over.
    for (const bool keep : {false, true}) {
        Load(kFile);
        doc_.KeepLayout(keep);
        doc_.SetValue("server", "port", "8081");
        doc_.SetValue("server", "workers", "4");
        // The rebuild gathers the key lines under their header, moves the comments below them and
        // adds a blank line between sections. In both ways the commented-out port is left alone
        // and "workers" follows "port", the last key line.
        EXPECT_EQ(doc_.SaveBytes(),
                  keep ? "[server]\n; the address to listen on\nhost=0.0.0.0\n; port=8080 is the "
                         "default\nport=8081\nworkers=4\n[paths]\nroot=/srv\n"
                       : "[server]\nhost=0.0.0.0\nport=8081\nworkers=4\n; the address to listen "
                         "on\n; port=8080 is the default\n\n[paths]\nroot=/srv\n");
    }
}

}  // namespace
}  // namespace halvet::test
