// The two grammars side by side: what each reads from a line, and what the common one's reading of
// whole files (continued values, the section "", namesakes, case) and its edits give.

#include <gtest/gtest.h>

#include <functional>
#include <halvet/halvet.hpp>
#include <string>

namespace halvet::test {
namespace {

using Grammar = Halvet::Grammar;

// Feeds literal bytes to the library in memory and checks the model that comes of them. A LineCase
// is read once under each grammar and compared with its two Readings; an EditCase is read, edited,
// saved to bytes and read again. The plain tests between and after these tables take whole files
// whose outcome hangs on several lines or on switches of the object. Cases share no document,
// since each builds its own through ReadIn or directly. The grammar has to be set before the bytes
// are read, because a model keeps the one it was read with.
enum class Kind { Header, Key, Other };

// What one line is expected to be. A header is checked by name alone and Other by neither string,
// so value counts only for a key.
struct Reading {
    Kind kind;
    std::string name;  // section name or key name
    std::string value;
};

// line has no line break of its own, since ExpectReading adds it.
struct LineCase {
    std::string line;
    Reading exact;
    Reading common;
};

// GoogleTest finds this by argument-dependent lookup and names a failing row with it. The quotes
// keep leading and trailing blanks visible, which is what many rows differ in.
void PrintTo(const LineCase& c, std::ostream* os) { *os << '"' << c.line << '"'; }

// EXPECT rather than ASSERT, because the ASSERT macros return without a value and so need a void
// function. After a failed read the document is still returned and the caller's checks go on.
Halvet ReadIn(Grammar grammar, const std::string& bytes) {
    Halvet doc;
    doc.LineGrammar(grammar);
    EXPECT_TRUE(doc.ReadBytes(bytes));
    return doc;
}

// The line is read under "[s]": the model says what it was.
void ExpectReading(Grammar grammar, const std::string& line, const Reading& expected) {
    // "[s]" is section 0, so a header on the tested line becomes section 1 and a key lands in
    // section 0.
    const Halvet doc = ReadIn(grammar, "[s]\n" + line + "\n");
    const char* const which = grammar == Grammar::Exact ? "exact" : "common";
    switch (expected.kind) {
        case Kind::Header:
            ASSERT_EQ(doc.SectCount(), 2) << which;
            EXPECT_EQ(doc.GetSect(1), expected.name) << which;
            // Rules out a line that counted as a header and as a key of [s] as well, which "  [a]
            // = 1" could.
            EXPECT_EQ(doc.KeyCount(0), 0) << which;
            break;
        case Kind::Key:
            ASSERT_EQ(doc.SectCount(), 1) << which;
            // Fatal, so that key 0 is asked for below only when it is there.
            ASSERT_EQ(doc.KeyCount(0), 1) << which;
            EXPECT_EQ(doc.GetKey("s", 0), expected.name) << which;
            EXPECT_EQ(doc.GetValue("s", expected.name, "<none>"), expected.value) << which;
            break;
        case Kind::Other:
            EXPECT_EQ(doc.SectCount(), 1) << which;
            EXPECT_EQ(doc.KeyCount(), 0) << which;
            break;
    }
}

class BothGrammars : public ::testing::TestWithParam<LineCase> {};

TEST_P(BothGrammars, ReadALineAsTheirRulesSay) {
    // A fatal failure in here returns from ExpectReading only, so the common reading is still
    // checked.
    ExpectReading(Grammar::Exact, GetParam().line, GetParam().exact);
    ExpectReading(Grammar::Common, GetParam().line, GetParam().common);
}

const Reading kOther{Kind::Other, "", ""};

// The exact grammar splits at the first '=' and keeps all blanks: "a = b = c" is the key "a " with
// " b = c", where the common one trims to "a" and "b = c". Exact takes ';' for a comment only as
// the first byte, so " ;k=v" is a key. Its header must fill the line from '[' to ']': "  [a]\t"
// and "[a] ;note" are Other for want of '=', while "  [a] = 1" has one and becomes the key "  [a]
// ".
INSTANTIATE_TEST_SUITE_P(
    Lines, BothGrammars,
    ::testing::Values(
        LineCase{"k=v", {Kind::Key, "k", "v"}, {Kind::Key, "k", "v"}},
        LineCase{"memory_limit = 128M",
                 {Kind::Key, "memory_limit ", " 128M"},
                 {Kind::Key, "memory_limit", "128M"}},
        LineCase{"\tk\t=\tv w\t", {Kind::Key, "\tk\t", "\tv w\t"}, {Kind::Key, "k", "v w"}},
        LineCase{"    marked = color228;;bold",
                 {Kind::Key, "    marked ", " color228;;bold"},
                 {Kind::Key, "marked", "color228;;bold"}},
        LineCase{"k=", {Kind::Key, "k", ""}, {Kind::Key, "k", ""}},
        LineCase{"k =  ", {Kind::Key, "k ", "  "}, {Kind::Key, "k", ""}},
        LineCase{"=v", {Kind::Key, "", "v"}, {Kind::Key, "", "v"}},
        LineCase{"a = b = c", {Kind::Key, "a ", " b = c"}, {Kind::Key, "a", "b = c"}},
        LineCase{"k = v ; not a comment",
                 {Kind::Key, "k ", " v ; not a comment"},
                 {Kind::Key, "k", "v ; not a comment"}},
        LineCase{"#Storage=auto", {Kind::Key, "#Storage", "auto"}, kOther},
        LineCase{"  # k = v", {Kind::Key, "  # k ", " v"}, kOther},
        LineCase{";k=v", kOther, kOther}, LineCase{" ;k=v", {Kind::Key, " ;k", "v"}, kOther},
        LineCase{"[a]", {Kind::Header, "a", ""}, {Kind::Header, "a", ""}},
        LineCase{"[ a b ]", {Kind::Header, " a b ", ""}, {Kind::Header, "a b", ""}},
        LineCase{"  [a]\t", kOther, {Kind::Header, "a", ""}},
        LineCase{"[a=b]", {Kind::Header, "a=b", ""}, {Kind::Header, "a=b", ""}},
        LineCase{"[a] ;note", kOther, {Kind::Header, "a", ""}},
        // configparser takes "[...]" at a line's start for a header, whatever follows it.
        LineCase{"  [a] = 1", {Kind::Key, "  [a] ", " 1"}, {Kind::Header, "a", ""}},
        LineCase{"# [a]", kOther, kOther}, LineCase{"   ", kOther, kOther},
        LineCase{"abc", kOther, kOther}));

// As configparser reads them: comment lines inside a value neither end it nor join it, and blank
// lines are the value's when a deeper line follows them.
TEST(CommonGrammar, ValuesGoOnOverDeeperLinesPastCommentAndBlankLines) {
    // Being deeper than the key's line decides, not what the line looks like: "  [not a header]"
    // and "  more = of x" are value text although they have the form of a header and a key.
    const Halvet doc = ReadIn(Grammar::Common,
                              "[metadata]\n"
                              "classifiers =\n"
                              "    Development Status :: 5\n"
                              "\tLicense :: MIT  \r\n"
                              "  [not a header]\n"
                              "name = x\n"
                              "  more = of x\n"
                              "\n"
                              "  own = line\n"
                              "k = 1\n"
                              "  # a comment goes in no value\n"
                              "# nor does this one\n"
                              "  j = 2\n"
                              "\n"
                              "l = 3\n");
    ASSERT_EQ(doc.SectCount(), 1);
    // The four are classifiers, name, k and l; "more", "own" and "j" went into values.
    EXPECT_EQ(doc.KeyCount(0), 4);
    // Nothing follows the '=', so the value opens with the line break that joins its first deeper
    // line. Each line loses its indent, trailing blanks and "\r" before it is joined.
    EXPECT_EQ(doc.GetValue("metadata", "classifiers"),
              "\nDevelopment Status :: 5\nLicense :: MIT\n[not a header]");
    // The blank line stays as an empty line, hence the two breaks in a row, because "  own = line"
    // after it is deeper.
    EXPECT_EQ(doc.GetValue("metadata", "name"), "x\nmore = of x\n\nown = line");
    // The comments leave no empty line behind, not even the one at column 0. The blank line before
    // "l = 3" is dropped, as l is not deeper and ends the value.
    EXPECT_EQ(doc.GetValue("metadata", "k"), "1\nj = 2");
    EXPECT_EQ(doc.GetValue("metadata", "l"), "3");
    EXPECT_EQ(doc.GetKey("metadata", 3), "l");
}

TEST(CommonGrammar, KeysAboveTheFirstHeaderAreTheSectionWithTheEmptyName) {
    const std::string file = "; top\nextension = a.so\n  more\n[PHP]\nk=1\n";
    const Halvet common = ReadIn(Grammar::Common, file);
    // The section "" has no header line but takes index 0, which moves [PHP] to 1.
    ASSERT_EQ(common.SectCount(), 2);
    EXPECT_EQ(common.GetSect(0), "");
    EXPECT_EQ(common.GetSect(1), "PHP");
    EXPECT_EQ(common.GetValue("", "extension"), "a.so\nmore");
    // Only extension counts: "; top" is a comment and "  more" continues the value.
    EXPECT_EQ(common.KeyCount(0), 1);
    EXPECT_EQ(common.FindSect(""), 0);

    const Halvet exact = ReadIn(Grammar::Exact, file);
    // Exact makes no section of the lines above the first header, so [PHP] is the only one.
    ASSERT_EQ(exact.SectCount(), 1);
    EXPECT_EQ(exact.GetValue("", "extension", "<none>"), "<none>");
}

TEST(CommonGrammar, TheLastNamesakeIsInEffectUnlessTheFirstIsAskedFor) {
    const std::string file =
        "[mysqld]\nmax_connections = 1\nport=1\n[client]\n[mysqld]\nmax_connections = 2\n"
        "max_connections = 3\n[mysqld]\n";
    Halvet doc = ReadIn(Grammar::Common, file);
    // The last [mysqld] is empty, so the lookup goes back to the one before it and takes the later
    // of its two lines, 3 rather than 2.
    EXPECT_EQ(doc.GetValue("mysqld", "max_connections"), "3");
    EXPECT_EQ(doc.GetValue("mysqld", "port"), "1");  // only the first section holds it
    // Unlike a value lookup, this gives the last section of the name even though it holds no key.
    EXPECT_EQ(doc.FindSect("mysqld"), 3);
    // 2 + 2 + 0 key lines; a repeated key counts once for each line.
    EXPECT_EQ(doc.KeyCount(-1, "mysqld"), 4);  // the sections of the name read as one
    // Key indexes run through the namesakes in file order: max_connections, port, then
    // max_connections of the second section.
    EXPECT_EQ(doc.GetKey("mysqld", 2), "max_connections");

    // Acts on the model already read, with no new read between.
    doc.FirstNamesake(true);
    EXPECT_EQ(doc.GetValue("mysqld", "max_connections"), "1");
    EXPECT_EQ(doc.FindSect("mysqld"), 0);
    EXPECT_EQ(doc.GetKey("mysqld", 1), "port");

    // The exact grammar has the design's rule, the switch or not.
    Halvet exact = ReadIn(Grammar::Exact, file);
    exact.FirstNamesake(false);
    // Exact keeps the blank before '=' in the name and the one after it in the value, so both are
    // asked for here with their blanks.
    EXPECT_EQ(exact.GetValue("mysqld", "max_connections "), " 1");
}

TEST(CommonGrammar, CaseIsIgnoredOnlyOnRequestAndOnlyForAsciiLetters) {
    Halvet doc = ReadIn(Grammar::Common, "[Server]\nPort = 80\n[ÄB]\nÄx=1\n");
    EXPECT_EQ(doc.GetValue("server", "port", "<none>"), "<none>");
    // Set after the read, so names are folded when they are looked up in the model as it stands.
    doc.IgnoreCase(true);
    EXPECT_EQ(doc.GetValue("server", "PORT", "<none>"), "80");
    EXPECT_EQ(doc.FindSect("SERVER"), 0);
    EXPECT_EQ(doc.GetValue("äb", "Äx", "<none>"), "<none>");  // UTF-8 letters are not folded
    // Matches "[ÄB]" because only the ASCII b differs in case; the bytes of Ä are the same on both
    // sides.
    EXPECT_EQ(doc.GetValue("Äb", "Äx", "<none>"), "1");

    Halvet exact = ReadIn(Grammar::Exact, "[Server]\nPort=80\n");
    exact.IgnoreCase(true);
    EXPECT_EQ(exact.GetValue("SERVER", "port"), "80");
}

TEST(CommonGrammar, TakesEffectAtTheNextReadAndAtOnceOnAnEmptyObject) {
    Halvet doc;
    doc.LineGrammar(Grammar::Common);
    doc.Path("unused.ini");
    ASSERT_TRUE(doc.SetValue("", "k", "v"));  // the section "" rather than a "[]" header
    // With no key line in the document to copy, the new one has no blanks around '=' and ends in
    // CRLF.
    EXPECT_EQ(doc.SaveBytes(), "k=v\r\n");

    ASSERT_TRUE(doc.ReadBytes("[s]\nk = v\n"));
    doc.LineGrammar(Grammar::Exact);
    // The getter gives the grammar for the next read, which here already differs from the one the
    // model was read with.
    EXPECT_EQ(doc.LineGrammar(), Grammar::Exact);
    EXPECT_EQ(doc.GetValue("s", "k"), "v");  // the model keeps the grammar it was read with
    ASSERT_TRUE(doc.ReadBytes("[s]\nk = v\n"));
    EXPECT_EQ(doc.GetValue("s", "k "), " v");

    // All three settings are moved off their defaults first, or the checks after Release would
    // pass without it resetting anything.
    doc.LineGrammar(Grammar::Common);
    doc.IgnoreCase(true);
    doc.FirstNamesake(true);
    doc.Release();
    EXPECT_EQ(doc.LineGrammar(), Grammar::Exact);
    EXPECT_FALSE(doc.IgnoreCase());
    EXPECT_FALSE(doc.FirstNamesake());
}

// file and saved are whole files compared byte for byte. edit is a std::function so that the
// closures of kSet and kDelete and the lambdas written in the table fit one member.
struct EditCase {
    const char* label;
    std::string file;
    std::function<void(Halvet&)> edit;
    std::string saved;
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.label; }

class CommonEdits : public ::testing::TestWithParam<EditCase> {};

// Every edit is saved with the layout kept or not (the common grammar keeps it either way), saves
// the same twice, and reads back as the model.
TEST_P(CommonEdits, SaveTheFilesOwnStyle) {
    for (const bool keepLayout : {true, false}) {
        Halvet doc = ReadIn(Grammar::Common, GetParam().file);
        doc.Path("unused.ini");
        doc.KeepLayout(keepLayout);
        // An ASSERT that fails inside the edit leaves only the edit's lambda. The run goes on, and
        // the comparison of the bytes below fails too if the edit was needed.
        GetParam().edit(doc);
        const std::string saved = doc.SaveBytes();
        EXPECT_EQ(saved, GetParam().saved) << "KeepLayout " << keepLayout;
        EXPECT_EQ(doc.SaveBytes(), saved);
        // Names and key counts are enough here, as the bytes are already compared. A new key
        // written so that it continues the line above would show as a count one too low.
        const Halvet back = ReadIn(Grammar::Common, saved);
        ASSERT_EQ(back.SectCount(), doc.SectCount());
        for (std::int32_t i = 0; i < doc.SectCount(); ++i) {
            EXPECT_EQ(back.GetSect(i), doc.GetSect(i));
            ASSERT_EQ(back.KeyCount(i), doc.KeyCount(i));
        }
    }
}

// [=] copies the strings into the closure. The parameters refer to temporaries that are gone long
// before the test runs the edit, so capturing by reference would dangle.
const auto kSet = [](const std::string& section, const std::string& key, const std::string& value) {
    return [=](Halvet& doc) { ASSERT_TRUE(doc.SetValue(section, key, value)); };
};
// Without a key the edit deletes the section, as kDelete("mysqld") does.
const auto kDelete = [](const std::string& section, const std::string& key = {}) {
    return [=](Halvet& doc) { ASSERT_TRUE(doc.Delete(section, key)); };
};

// A changed value replaces only its own bytes, so blanks before '=' and at the line's end stay. A
// new key copies the blanks of its section's last key line, or of the file's last one if the
// section has none: after "  k  =  1" a new section gets "  j  =  2". Comments outlive the section
// they stood in. An indented line that loses its header would continue the value above, so a blank
// line is put before it, as in "k=1", blank, "    indented other". Setting changes one namesake,
// deleting a key clears them all.
INSTANTIATE_TEST_SUITE_P(
    Files, CommonEdits,
    ::testing::Values(
        EditCase{"value_bytes_only", "[PHP]\r\n; limit\r\nmemory_limit = 128M\r\nx=1\r\n",
                 kSet("PHP", "memory_limit", "256M"),
                 "[PHP]\r\n; limit\r\nmemory_limit = 256M\r\nx=1\r\n"},
        EditCase{"indented_tabbed_trailing_blanks", "[s]\n\tk\t=\tv  \n",
                 kSet("s", "k", "long value"), "[s]\n\tk\t=\tlong value  \n"},
        EditCase{"empty_value", "[s]\nk =\nj = \n",
                 [](Halvet& doc) {
                     // "k =" has no blank after '=' and gets one, while "j = " has its blank
                     // already; both end up in the same style.
                     ASSERT_TRUE(doc.SetValue("s", "k", "1"));
                     ASSERT_TRUE(doc.SetValue("s", "j", "2"));
                 },
                 "[s]\nk = 1\nj = 2\n"},
        EditCase{"new_key_copies_the_last_key_line", "[skin]\n    a = 1\n    b=2\n\n[x]\n",
                 kSet("skin", "c", "3"), "[skin]\n    a = 1\n    b=2\n    c=3\n\n[x]\n"},
        EditCase{"new_section_copies_the_files_last_key_line", "[a]\n  k  =  1\n",
                 kSet("b", "j", "2"), "[a]\n  k  =  1\n\n[b]\n  j  =  2\n"},
        EditCase{"new_key_without_a_model", "[a]\n", kSet("a", "k", ""), "[a]\nk=\n"},
        EditCase{"new_empty_key_without_blanks_that_would_indent_it", "[a]\nk = 1\n",
                 [](Halvet& doc) {
                     // x copies "k = 1" into the new section. Copied the same way, the empty key
                     // would give " = 2", whose leading blank makes it a continuation of x's
                     // value, so it is written "= 2".
                     ASSERT_TRUE(doc.SetValue("b", "x", "1"));
                     ASSERT_TRUE(doc.SetValue("b", "", "2"));
                 },
                 "[a]\nk = 1\n\n[b]\nx = 1\n= 2\n"},
        EditCase{"continued_value_replaced_by_one_line",
                 "[m]\nclassifiers =\n    A\n    B\nname = x\n", kSet("m", "classifiers", "C"),
                 "[m]\nclassifiers = C\nname = x\n"},
        EditCase{"continued_value_deleted_with_its_key",
                 "[m]\nclassifiers =\n    A\n    B\nname = x\n", kDelete("m", "classifiers"),
                 "[m]\nname = x\n"},
        EditCase{"comments_are_no_keys", "[Journal]\n#Storage=auto\n#Compress=yes\n",
                 kSet("Journal", "Storage", "volatile"),
                 "[Journal]\nStorage=volatile\n#Storage=auto\n#Compress=yes\n"},
        EditCase{"delete_of_a_section_keeps_its_comments",
                 "[client]\nport = 1\n[mysqld]\n#bind = x\nuser = m\n# end\n", kDelete("mysqld"),
                 "[client]\nport = 1\n#bind = x\n# end\n"},
        EditCase{"the_last_namesake",
                 "[Service]\nExecStart=\nExecStart=/bin/a\n[Service]\nExecStart = /bin/b\n",
                 kSet("Service", "ExecStart", "/bin/c"),
                 "[Service]\nExecStart=\nExecStart=/bin/a\n[Service]\nExecStart = /bin/c\n"},
        EditCase{"a_new_key_goes_to_the_last_namesake", "[s]\na=1\n[t]\n[s]\nb = 2\n[u]\n",
                 kSet("s", "c", "3"), "[s]\na=1\n[t]\n[s]\nb = 2\nc = 3\n[u]\n"},
        EditCase{"the_first_namesake_on_request", "[s]\nk=1\n[s]\nk = 2\n",
                 [](Halvet& doc) {
                     // Without the switch the edit would go to the last [s] and change 2 instead
                     // of 1.
                     doc.FirstNamesake(true);
                     ASSERT_TRUE(doc.SetValue("s", "k", "3"));
                 },
                 "[s]\nk=3\n[s]\nk = 2\n"},
        EditCase{"delete_takes_the_key_from_every_namesake", "[s]\nk=1\n[s]\n[s]\nk=2\nj=3\n",
                 kDelete("s", "k"), "[s]\n[s]\n[s]\nj=3\n"},
        EditCase{"other_case_keeps_the_files_spelling", "[Server]\nPort = 80\n",
                 [](Halvet& doc) {
                     doc.IgnoreCase(true);
                     // Finds [Server] and Port and changes the value alone. The new key below also
                     // joins [Server] rather than opening a second section "server".
                     ASSERT_TRUE(doc.SetValue("SERVER", "port", "81"));
                     ASSERT_TRUE(doc.SetValue("server", "new", "1"));
                 },
                 "[Server]\nPort = 81\nnew = 1\n"},
        EditCase{"section_empty_name_above_the_first_header", "; php\n\n[PHP]\nk=1\n",
                 kSet("", "extension", "a.so"), "; php\nextension=a.so\n\n[PHP]\nk=1\n"},
        EditCase{"section_empty_name_after_its_last_key", "a = 1\n; c\n[PHP]\n", kSet("", "b", "2"),
                 "a = 1\nb = 2\n; c\n[PHP]\n"},
        EditCase{"section_empty_name_deleted_with_its_last_key", "a = 1\n[s]\n", kDelete("", "a"),
                 "[s]\n"},
        EditCase{"section_empty_name_without_headers", "; only\n", kSet("", "k", "v"),
                 "; only\nk=v\n"},
        EditCase{"a_met_line_that_would_continue_a_value_is_kept_apart",
                 "[a]\nk=1\n[b]\n    indented other\n", kDelete("b"),
                 "[a]\nk=1\n\n    indented other\n"},
        EditCase{"a_new_key_below_an_indented_line", "[a]\n  x\n[b]\nk = 1\n", kSet("a", "n", "v"),
                 "[a]\n  x\nn = v\n[b]\nk = 1\n"}));

TEST(CommonGrammar, RefusesWhatWouldReadBackAsSomethingElse) {
    Halvet doc = ReadIn(Grammar::Common, "[s]\nk = v\n");
    doc.Path("unused.ini");
    // Each row would come back changed. Outer blanks are trimmed, "#k" and ";k" turn into
    // comments, and "a=b" splits at its first '=' into the key a. "[a" with "b]" makes the line
    // "[a=b]", a header, and a value with a line break would spread over two lines.
    for (const auto& [section, key, value] :
         std::initializer_list<std::array<const char*, 3>>{{" s", "k", "v"},
                                                           {"s\t", "k", "v"},
                                                           {"s", " k", "v"},
                                                           {"s", "k ", "v"},
                                                           {"s", "k", " v"},
                                                           {"s", "k", "v\t"},
                                                           {"s", "#k", "v"},
                                                           {"s", ";k", "v"},
                                                           {"s", "a=b", "v"},
                                                           {"s", "[a", "b]"},
                                                           {"s", "k", "a\nb"}}) {
        EXPECT_FALSE(doc.SetValue(section, key, value)) << section << "|" << key << "|" << value;
    }
    // One look after the loop covers every row, since any refused edit that left a trace would
    // show in the bytes.
    EXPECT_EQ(doc.SaveBytes(), "[s]\nk = v\n");
    // What is left reads back as set.
    EXPECT_TRUE(doc.SetValue("s", "[a", "b"));
    // '=' is harmless in a value, as the line splits at the first one, and ';' or '#' starts a
    // comment only at the start of a line.
    EXPECT_TRUE(doc.SetValue("s", "k", "a ; # = b"));
    EXPECT_TRUE(doc.SetValue("s", "", "e"));
    // Read anew from the saved bytes, because doc itself would give back what was set even if the
    // lines were misread.
    const Halvet back = ReadIn(Grammar::Common, doc.SaveBytes());
    EXPECT_EQ(back.GetValue("s", "[a"), "b");
    EXPECT_EQ(back.GetValue("s", "k"), "a ; # = b");
    EXPECT_EQ(back.GetValue("s", ""), "e");
}

}  // namespace
}  // namespace halvet::test
