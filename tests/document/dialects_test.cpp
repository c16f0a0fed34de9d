// The dialects side by side: what each reads from the lines its programs disagree on, the bytes
// its edits write, and the rule that no edit changes a key it did not name.

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <halvet/halvet.hpp>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace halvet::test {
namespace {

using Grammar = Halvet::Grammar;

constexpr std::array<Grammar, 10> kDialects{
    Grammar::Common, Grammar::Python, Grammar::Git,   Grammar::Systemd, Grammar::Desktop,
    Grammar::Php,    Grammar::Mysql,  Grammar::Samba, Grammar::Windows, Grammar::Generic};

Halvet ReadIn(Grammar grammar, const std::string& bytes) {
    Halvet doc;
    doc.LineGrammar(grammar);
    doc.Path("unused.ini");
    EXPECT_TRUE(doc.ReadBytes(bytes));
    return doc;
}

// A file, a key asked for, and what each dialect's GetValue gives (nullopt: no such key), as the
// dialect's own program reads it (configparser, git config, PHP's parse_ini_file,
// my_print_defaults, testparm, GLib, systemd.syntax(7)). Dialects not named give the default.
struct ReadCase {
    const char* label;
    std::string file;
    std::string section;
    std::string key;
    std::optional<std::string> otherwise;
    std::map<Grammar, std::optional<std::string>> by;
};

void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.label; }

class DialectReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(DialectReading, EachReadsAsItsProgram) {
    const ReadCase& c = GetParam();
    for (const Grammar grammar : kDialects) {
        const auto own = c.by.find(grammar);
        const std::optional<std::string> expected = own != c.by.end() ? own->second : c.otherwise;
        const Halvet doc = ReadIn(grammar, c.file);
        EXPECT_EQ(doc.GetValue(c.section, c.key, "<none>"), expected.value_or("<none>"))
            << Halvet::GrammarName(grammar);
    }
}

const std::optional<std::string> kNone;
// The dialects that continue a value over deeper lines read v; the others the default.
std::map<Grammar, std::optional<std::string>> ByIndent(const std::optional<std::string>& v) {
    return {{Grammar::Common, v}, {Grammar::Python, v}, {Grammar::Generic, v}};
}

INSTANTIATE_TEST_SUITE_P(
    Lines, DialectReading,
    ::testing::Values(
        // git and systemd read an indented line as a key line; configparser as the value's rest.
        ReadCase{"indented_key_line_is_its_value", "[s]\na = 1\n  b = 2\n", "s", "a", "1",
                 ByIndent("1\nb = 2")},
        ReadCase{"indented_key_line_is_a_key", "[s]\na = 1\n  b = 2\n", "s", "b", "2",
                 ByIndent(kNone)},
        ReadCase{"comment_inside_a_value", "[s]\nk = a\n  # c\n  b\n", "s", "k", "a",
                 ByIndent("a\nb")},
        ReadCase{"git_reads_a_line_without_equals_as_true",
                 "[s]\n\tfoo\n",
                 "s",
                 "foo",
                 kNone,
                 {{Grammar::Git, ""}, {Grammar::Mysql, ""}}},
        ReadCase{"header_with_a_comment",
                 "[protocol] ; comment\np = 1\n",
                 "protocol",
                 "p",
                 "1",
                 {{Grammar::Systemd, kNone}, {Grammar::Desktop, kNone}}},
        ReadCase{
            "trailing_backslash",
            "[s]\nk = a\\\nb = 2\n",
            "s",
            "k",
            "a\\",
            {{Grammar::Systemd, "a b = 2"}, {Grammar::Samba, "ab = 2"}, {Grammar::Git, "ab = 2"}}},
        ReadCase{"the_line_after_a_backslash",
                 "[s]\nk = a\\\nb = 2\n",
                 "s",
                 "b",
                 "2",
                 {{Grammar::Systemd, kNone}, {Grammar::Samba, kNone}, {Grammar::Git, kNone}}},
        // An even run of backslashes is escaped backslashes for git and systemd: no continuation.
        ReadCase{"the_line_after_an_even_run_of_backslashes",
                 "[s]\nk = a\\\\\nb = 2\n",
                 "s",
                 "b",
                 "2",
                 {{Grammar::Samba, kNone}}},
        ReadCase{"an_even_run_of_backslashes",
                 "[s]\nk = a\\\\\nb = 2\n",
                 "s",
                 "k",
                 "a\\\\",
                 {{Grammar::Samba, "a\\b = 2"},
                  {Grammar::Git, "a\\"},
                  {Grammar::Desktop, "a\\"},
                  {Grammar::Mysql, "a\\"}}},
        ReadCase{"an_odd_run_of_backslashes",
                 "[s]\nk = a\\\\\\\nb = 2\n",
                 "s",
                 "b",
                 "2",
                 {{Grammar::Systemd, kNone}, {Grammar::Samba, kNone}, {Grammar::Git, kNone}}},
        ReadCase{"systemd_skips_comments_inside_a_continued_value",
                 "[s]\nk = a\\\n# c\nb\n",
                 "s",
                 "k",
                 "a\\",
                 {{Grammar::Systemd, "a b"}, {Grammar::Samba, "a# c"}, {Grammar::Git, "a"}}},
        // configparser and Wine end a header at its last "]"; PHP, git, MariaDB, Samba at the
        // first.
        ReadCase{"a_bracket_inside_a_header",
                 "[a]b]\nk = 1\n",
                 "a]b",
                 "k",
                 "1",
                 {{Grammar::Git, kNone},
                  {Grammar::Php, kNone},
                  {Grammar::Mysql, kNone},
                  {Grammar::Samba, kNone}}},
        ReadCase{"key_names_in_any_case",
                 "[S]\nKey = 1\n",
                 "S",
                 "KEY",
                 kNone,
                 {{Grammar::Python, "1"},
                  {Grammar::Git, "1"},
                  {Grammar::Samba, "1"},
                  {Grammar::Windows, "1"}}},
        ReadCase{"section_names_in_any_case",
                 "[S]\nKey = 1\n",
                 "s",
                 "Key",
                 kNone,
                 {{Grammar::Git, "1"},
                  {Grammar::Mysql, "1"},
                  {Grammar::Samba, "1"},
                  {Grammar::Windows, "1"}}},
        ReadCase{"repeated_section_merged",
                 "[a]\nx = 1\n[b]\ny = 1\n[a]\nz = 2\n",
                 "a",
                 "x",
                 "1",
                 {{Grammar::Php, kNone}}},  // PHP's later section replaces the earlier one
        ReadCase{"repeated_section_the_first_only",
                 "[a]\nx = 1\n[b]\ny = 1\n[a]\nz = 2\n",
                 "a",
                 "z",
                 "2",
                 {{Grammar::Windows, kNone}}},
        ReadCase{"samba_ignores_blanks_in_names",
                 "[global]\nmax log size = 5\n",
                 "global",
                 "maxlogsize",
                 kNone,
                 {{Grammar::Samba, "5"}}},
        ReadCase{"mysql_takes_dash_for_underscore",
                 "[client]\nuser-name = x\n",
                 "client",
                 "user_name",
                 kNone,
                 {{Grammar::Mysql, "x"}}},
        ReadCase{"colon_delimits_for_configparser",
                 "[s]\nk: v\n",
                 "s",
                 "k",
                 kNone,
                 {{Grammar::Python, "v"}}},
        ReadCase{"php_and_windows_read_a_hash_line_as_a_key",
                 "[s]\n# x = 1\n",
                 "s",
                 "# x",
                 kNone,
                 {{Grammar::Php, "1"}, {Grammar::Windows, "1"}}},
        ReadCase{"git_subsection",
                 "[remote \"Origin\"]\nurl = x\n",
                 "REMOTE.Origin",
                 "URL",
                 kNone,
                 {{Grammar::Git, "x"}}},
        // Inline comments and quotes, as each program takes them off.
        ReadCase{"semicolon_after_a_value",
                 "[s]\nhost = localhost ; the host\n",
                 "s",
                 "host",
                 "localhost ; the host",
                 {{Grammar::Php, "localhost"}, {Grammar::Git, "localhost"}}},
        ReadCase{"hash_after_a_value",
                 "[s]\nr = w # c\n",
                 "s",
                 "r",
                 "w # c",
                 {{Grammar::Mysql, "w"}, {Grammar::Git, "w"}}},
        ReadCase{"quoted_value",
                 "[s]\nq = \"GPCS\"\n",
                 "s",
                 "q",
                 "\"GPCS\"",
                 {{Grammar::Php, "GPCS"},
                  {Grammar::Mysql, "GPCS"},
                  {Grammar::Git, "GPCS"},
                  {Grammar::Windows, "GPCS"}}},
        ReadCase{"git_unescapes",
                 "[alias]\ns = \"status -sb ; echo \\\"done\\\"\"\n",
                 "alias",
                 "s",
                 "\"status -sb ; echo \\\"done\\\"\"",
                 {{Grammar::Git, "status -sb ; echo \"done\""},
                  {Grammar::Php, "status -sb ; echo \\\"done\\\""},
                  {Grammar::Mysql, "status -sb ; echo \"done\""},
                  {Grammar::Windows, "status -sb ; echo \\\"done\\\""}}},
        ReadCase{"last_of_namesakes_but_windows_first",
                 "[s]\nk = 1\nk = 2\n",
                 "s",
                 "k",
                 "2",
                 {{Grammar::Windows, "1"}}}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.label); });

// git's "[remote \"origin\"]" is the section "remote.origin", and a new one is written so.
TEST(Dialects, GitNamesSubsectionsAsGitDoes) {
    Halvet doc = ReadIn(Grammar::Git, "[Remote \"a\\\"b\"]\n\turl = x\n");
    EXPECT_EQ(doc.GetSect(0), "remote.a\"b");
    EXPECT_EQ(doc.FindSect("remote.a\"b"), 0);
    EXPECT_EQ(doc.FindSect("remote.A\"b"), -1);  // the subsection's case counts
    ASSERT_TRUE(doc.SetValue("branch.main", "remote", "a"));
    EXPECT_EQ(doc.SaveBytes(),
              "[Remote \"a\\\"b\"]\n\turl = x\n\n[branch \"main\"]\n\tremote = a\n");
    // The old form "[a.B]" is "a.b", its subsection folded too; "a.B" names "[a \"B\"]" alone.
    Halvet old = ReadIn(Grammar::Git, "[a.B]\nk = 1\n[a \"B\"]\nk = 2\n[A.b]\nj = 3\n");
    EXPECT_EQ(old.GetSect(0), "a.b");
    EXPECT_EQ(old.GetValue("a.b", "k"), "1");
    EXPECT_EQ(old.GetValue("a.B", "k"), "2");
    EXPECT_EQ(old.KeyCount(-1, "a.b"), 2);  // [a.B] and [A.b] are one
    ASSERT_TRUE(old.Delete("a.b", "k"));
    EXPECT_EQ(old.SaveBytes(), "[a.B]\n[a \"B\"]\nk = 2\n[A.b]\nj = 3\n");
}

// The sections of a name read as one where the program merges them: keys, count and values agree.
TEST(Dialects, MergedSectionsAgreeInCountKeysAndValues) {
    const std::string file = "[a]\nx = 1\n[b]\ny = 1\n[a]\nz = 2\nx = 3\n";
    const Halvet python = ReadIn(Grammar::Python, file);
    EXPECT_EQ(python.KeyCount(-1, "a"), 3);
    EXPECT_EQ(python.GetKey("a", 0), "x");
    EXPECT_EQ(python.GetKey("a", 1), "z");
    EXPECT_EQ(python.GetKey("a", 2), "x");
    EXPECT_EQ(python.GetKey("a", 3), "");
    EXPECT_EQ(python.GetValue("a", "x"), "3");

    const Halvet php = ReadIn(Grammar::Php, file);  // the last [a] alone
    EXPECT_EQ(php.KeyCount(-1, "a"), 2);
    EXPECT_EQ(php.GetKey("a", 0), "z");
    const Halvet windows = ReadIn(Grammar::Windows, file);  // the first [a] alone
    EXPECT_EQ(windows.KeyCount(-1, "a"), 1);
    EXPECT_EQ(windows.GetValue("a", "x"), "1");
}

struct EditCase {
    const char* label;
    Grammar grammar;
    std::string file;
    std::function<bool(Halvet&)> edit;
    std::string saved;  // "" where the edit must fail and change nothing
};

void PrintTo(const EditCase& c, std::ostream* os) { *os << c.label; }

class DialectEdits : public ::testing::TestWithParam<EditCase> {};

// The edit's bytes, with the layout kept or not (a dialect keeps it either way).
TEST_P(DialectEdits, WriteTheFilesOwnStyle) {
    for (const bool keepLayout : {true, false}) {
        Halvet doc = ReadIn(GetParam().grammar, GetParam().file);
        doc.KeepLayout(keepLayout);
        const bool done = GetParam().edit(doc);
        if (GetParam().saved.empty()) {
            EXPECT_FALSE(done);
            EXPECT_EQ(doc.SaveBytes(), GetParam().file) << "KeepLayout " << keepLayout;
            continue;
        }
        EXPECT_TRUE(done);
        EXPECT_EQ(doc.SaveBytes(), GetParam().saved) << "KeepLayout " << keepLayout;
    }
}

const auto kSet = [](const std::string& section, const std::string& key, const std::string& value) {
    return [=](Halvet& doc) { return doc.SetValue(section, key, value); };
};
const auto kDelete = [](const std::string& section, const std::string& key) {
    return [=](Halvet& doc) { return doc.Delete(section, key); };
};

INSTANTIATE_TEST_SUITE_P(
    Files, DialectEdits,
    ::testing::Values(
        // The cases: git's indented key lines stay keys, and so does systemd's.
        EditCase{"git_set_keeps_the_indented_key", Grammar::Git,
                 "[user]\nname = A\n\temail = a@b\n", kSet("user", "name", "B"),
                 "[user]\nname = B\n\temail = a@b\n"},
        EditCase{"systemd_set_keeps_the_indented_key", Grammar::Systemd,
                 "[Unit]\nDescription=t\n[Service]\nType=oneshot\n  ExecStart=/bin/true\n",
                 kSet("Service", "Type", "simple"),
                 "[Unit]\nDescription=t\n[Service]\nType=simple\n  ExecStart=/bin/true\n"},
        // configparser's: a comment line inside the value goes with it; a new key goes below it.
        EditCase{"python_delete_takes_the_value_past_its_comment", Grammar::Python,
                 "[tox]\ndeps =\n  a\n  # note\n  b\nx = 1\n", kDelete("tox", "deps"),
                 "[tox]\nx = 1\n"},
        EditCase{"python_new_key_below_the_whole_value", Grammar::Python,
                 "[s]\nkey = a\n  cont\n  #note\n  more\n", kSet("s", "new", "1"),
                 "[s]\nkey = a\n  cont\n  #note\n  more\nnew = 1\n"},
        // A new key lands where no value above takes it in: not where a backslash reaches on past
        // a comment line, nor under a header above the lines that would read as its value's rest.
        EditCase{"systemd_new_key_not_inside_a_continuation_past_a_comment", Grammar::Systemd,
                 "[Service]\nExecStart=/bin/true \\\n# c\n", kSet("Service", "User", "x"),
                 "[Service]\nExecStart=/bin/true \\\n# c\n\nUser=x\n"},
        EditCase{"common_new_key_below_the_indented_line_under_its_header", Grammar::Common,
                 "[s]\n  indented\n[t]\nx = 1\n", kSet("s", "k", "v"),
                 "[s]\n  indented\nk = v\n[t]\nx = 1\n"},
        EditCase{"python_new_key_below_the_indented_line_past_a_comment", Grammar::Python,
                 "[s]\n#c\n  x\n", kSet("s", "k", "v"), "[s]\n#c\n  x\nk=v\n"},
        EditCase{"python_colon_style_copied", Grammar::Python, "[s]\na: 1\n", kSet("s", "b", "2"),
                 "[s]\na: 1\nb: 2\n"},
        EditCase{"empty_value_spaced_as_its_delimiter", Grammar::Python, "[options]\npackages =\n",
                 kSet("options", "packages", "pyasn1"), "[options]\npackages = pyasn1\n"},
        // A value's continuation lines go with it where the dialect reads them as its value.
        EditCase{"systemd_delete_takes_the_continued_lines", Grammar::Systemd,
                 "[Service]\nExecStart=/bin/a \\\n  --b\nType=simple\n",
                 kDelete("Service", "ExecStart"), "[Service]\nType=simple\n"},
        EditCase{"systemd_new_key_never_below_a_backslash", Grammar::Systemd,
                 "[Service]\nExecStart=/bin/a \\\n  --b\n", kSet("Service", "Type", "simple"),
                 "[Service]\nExecStart=/bin/a \\\n  --b\nType=simple\n"},
        // GLib reads the blanks at a value's end as its own: they go with it.
        EditCase{"desktop_set_replaces_the_blanks_at_the_end", Grammar::Desktop,
                 "[Desktop Entry]\nExec=app  \nType=x\n", kSet("Desktop Entry", "Exec", "b"),
                 "[Desktop Entry]\nExec=b\nType=x\n"},
        // git reads a key on a header's line; the model has none, so no edit may touch it.
        EditCase{"git_set_of_a_key_on_the_header_line_refused", Grammar::Git,
                 "[user] name = A\n\temail = a@b\n", kSet("user", "name", "B"), ""},
        EditCase{"git_delete_of_a_key_on_the_header_line_refused", Grammar::Git,
                 "[user] name = A\n\temail = a@b\n", kDelete("user", "name"), ""},
        EditCase{"git_delete_of_a_section_with_a_key_on_its_header_refused", Grammar::Git,
                 "[core]\n\tbare = true\n[user] name = A\n", kDelete("user", ""), ""},
        EditCase{"git_other_keys_below_a_header_with_a_key", Grammar::Git,
                 "[user] name = A ; c\n\temail = a@b\n", kSet("user", "email", "c@d"),
                 "[user] name = A ; c\n\temail = c@d\n"},
        EditCase{"git_comment_after_a_header_holds_no_key", Grammar::Git,
                 "[user] ; name = A\n\temail = a@b\n", kDelete("user", ""), "\n"},
        EditCase{"git_bare_key_gains_a_value", Grammar::Git, "[core]\n\tbare\n",
                 kSet("core", "bare", "false"), "[core]\n\tbare = false\n"},
        EditCase{"mysql_directive_stays", Grammar::Mysql, "[client]\n!include /etc/x.cnf\nport=1\n",
                 kDelete("client", "port"), "[client]\n!include /etc/x.cnf\n"},
        EditCase{"php_hash_line_is_a_key_to_set", Grammar::Php, "[s]\n# x = 1\n",
                 kSet("s", "# x", "2"), "[s]\n# x = 2\n"},
        EditCase{"samba_names_without_blanks", Grammar::Samba, "[global]\n\tmax log size = 5\n",
                 kSet("global", "MaxLogSize", "6"), "[global]\n\tmax log size = 6\n"},
        EditCase{"windows_sets_the_first_namesake", Grammar::Windows, "[s]\nk=1\n[s]\nk=2\n",
                 kSet("s", "k", "3"), "[s]\nk=3\n[s]\nk=2\n"},
        // Values written as the program writes them, an inline comment kept.
        EditCase{"php_set_keeps_the_comment", Grammar::Php, "[s]\nhost = localhost ; the host\n",
                 kSet("s", "host", "db"), "[s]\nhost = db ; the host\n"},
        EditCase{"git_set_quotes_what_needs_it", Grammar::Git, "[alias]\n\ts = x # old\n",
                 kSet("alias", "s", "status ; echo \"done\""),
                 "[alias]\n\ts = \"status ; echo \\\"done\\\"\" # old\n"},
        EditCase{"python_value_of_lines_continues", Grammar::Python, "[s]\nk = 1\n",
                 kSet("s", "k", "a\nb"), "[s]\nk = a\n    b\n"},
        EditCase{"python_new_value_of_lines", Grammar::Python, "[s]\nk = 1\n",
                 kSet("s", "j", "a\nb"), "[s]\nk = 1\nj = a\n    b\n"},
        EditCase{"python_new_value_of_lines_deeper_than_an_indented_key", Grammar::Python,
                 "[s]\n  k = 1\n", kSet("s", "j", "a\nb"), "[s]\n  k = 1\n  j = a\n      b\n"},
        EditCase{"desktop_value_of_lines_escaped", Grammar::Desktop, "[Desktop Entry]\nName=A\n",
                 kSet("Desktop Entry", "Comment", "a\nb"),
                 "[Desktop Entry]\nName=A\nComment=a\\nb\n"},
        EditCase{"windows_has_no_value_of_lines", Grammar::Windows, "[s]\nk=1\n",
                 kSet("s", "k", "a\nb"), ""},
        // The generic dialect refuses what the dialects read differently, and nothing else.
        EditCase{"generic_refuses_a_key_with_an_indented_line", Grammar::Generic,
                 "[s]\na = 1\n  b = 2\n", kSet("s", "a", "3"), ""},
        EditCase{"generic_refuses_a_comment_after_a_value", Grammar::Generic,
                 "[s]\nhost = localhost ; the host\n", kDelete("s", "host"), ""},
        EditCase{"generic_refuses_a_new_key_below_a_backslash", Grammar::Generic, "[s]\nk = a\\\n",
                 kSet("s", "new", "1"), ""},
        EditCase{"generic_refuses_the_key_below_a_backslash", Grammar::Generic,
                 "[s]\nk = a\\\nb = 2\n", kSet("s", "b", "3"), ""},
        EditCase{"generic_refuses_a_section_that_a_backslash_reaches", Grammar::Generic,
                 "[a]\nk = v\\\n[b]\nx = 1\n", kDelete("b", ""), ""},
        EditCase{"generic_deletes_a_plain_section", Grammar::Generic, "[a]\nk = v\n[b]\nx = 1\n",
                 kDelete("b", ""), "[a]\nk = v\n"},
        EditCase{"generic_edits_a_plain_key", Grammar::Generic, "[s]\na = 1\n  b = 2\nc = 3\n",
                 kSet("s", "c", "4"), "[s]\na = 1\n  b = 2\nc = 4\n"}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return std::string(info.param.label); });

TEST(Dialects, AmbiguousIsRefusedWithWordsThatNameTheChoice) {
    Halvet doc = ReadIn(Grammar::Generic, "[s]\nhost = localhost ; the host\n");
    EXPECT_FALSE(doc.SetValue("s", "host", "x"));
    EXPECT_EQ(doc.LastError().reason, Halvet::Reason::Ambiguous);
    const std::string words = Halvet::Describe(doc.LastError(), Grammar::Generic);
    EXPECT_NE(words.find("--dialect"), std::string::npos) << words;
    EXPECT_NE(words.find("php"), std::string::npos) << words;
    EXPECT_EQ(doc.GetValue("s", "host"), "localhost ; the host");  // as documented: all of it
}

// Names that would make a line the program reads as something else, or refuses the file for, are
// refused and change nothing: a key beginning with "[" (a header, or a bad one), and for git the
// names git-config(1) does not take.
TEST(Dialects, NamesTheProgramWouldMisreadAreRefused) {
    struct Case {
        Grammar grammar;
        const char* section;
        const char* key;
        const char* value;
        Halvet::Argument argument;
        Halvet::Refusal refusal;
    };
    using A = Halvet::Argument;
    using R = Halvet::Refusal;
    for (const Case& c : {Case{Grammar::Common, "s", "[x]", "1", A::KeyName, R::HeaderLine},
                          Case{Grammar::Common, "s", "[", "a]b", A::KeyName, R::HeaderLine},
                          Case{Grammar::Python, "s", "[x]", "1", A::KeyName, R::HeaderLine},
                          Case{Grammar::Systemd, "s", "[", "", A::KeyName, R::HeaderLine},
                          Case{Grammar::Git, "s", "[k", "v", A::KeyName, R::HeaderLine},
                          Case{Grammar::Git, "];x", "k", "v", A::SectionName, R::NameChars},
                          Case{Grammar::Git, "a b", "k", "v", A::SectionName, R::NameChars},
                          Case{Grammar::Git, "", "k", "v", A::SectionName, R::NameChars},
                          Case{Grammar::Git, "s", "a b", "v", A::KeyName, R::NameChars},
                          Case{Grammar::Git, "s", "1k", "v", A::KeyName, R::NameChars}}) {
        constexpr std::string_view kBytes = "[s]\nk = 1\n";
        Halvet doc = ReadIn(c.grammar, std::string(kBytes));
        EXPECT_FALSE(doc.SetValue(c.section, c.key, c.value)) << c.section << " " << c.key;
        EXPECT_EQ(doc.LastError(),
                  (Halvet::Error{Halvet::Reason::TextRefused, 0, c.argument, c.refusal}))
            << c.section << " " << c.key;
        EXPECT_EQ(doc.SaveBytes(), kBytes);
    }
    // What git and configparser do take.
    Halvet git = ReadIn(Grammar::Git, "[s]\nk = 1\n");
    EXPECT_TRUE(git.SetValue("remote.my origin", "push-url", "v"));
    Halvet python = ReadIn(Grammar::Python, "[s]\nk = 1\n");
    EXPECT_TRUE(python.SetValue("s", "[k", "v"));
}

// Every key as the dialect reads it: section, key, value, in model order.
using Entry = std::tuple<std::string, std::string, std::string>;
std::vector<Entry> Reading(const Halvet& doc) {
    std::vector<Entry> entries;
    for (std::int32_t s = 0; s < doc.SectCount(); ++s) {
        for (std::int32_t k = 0; k < doc.KeyCount(s); ++k) {
            entries.emplace_back(doc.GetSect(s), doc.GetKey(s, k), doc.GetValue(s, k));
        }
    }
    return entries;
}

std::vector<Entry> Without(std::vector<Entry> entries, const std::string& section,
                           const std::string& key) {
    std::erase_if(entries, [&](const Entry& e) {
        return std::get<0>(e) == section && std::get<1>(e) == key;
    });
    return entries;
}

// The safety rule, over files that mix what the dialects disagree on: set, delete and a new key
// of every key leave every other key as the dialect reads it.
TEST(Dialects, NoEditChangesAKeyItDidNotName) {
    const std::vector<std::string> corpus{
        "top = 1\n[a]\nk = v\n  cont\n  # note\n\n  more\nj = 2 ; c\n\tind = 3\n[b]\nx = a\\\ny = "
        "1\n",
        "[Service]\nExecStart=/bin/a \\\n# skipped\n  --b\nType=oneshot\n  Indented=1\n[a]\nk=\n",
        "[core]\n\tbare\n\tname = \"q;\" # c\n[remote \"o\"]\n\turl = x\n[core]\n\tname = 2\n",
        "[client]\n!include /x\nport = 1 # c\nskip-networking\n[s]\n# h = 1\nk: v\n",
    };
    for (const Grammar grammar : kDialects) {
        for (const std::string& file : corpus) {
            const Halvet read = ReadIn(grammar, file);
            const std::vector<Entry> before = Reading(read);
            for (const auto& [section, key, value] : before) {
                std::string where(Halvet::GrammarName(grammar));
                where.append(" [").append(section).append("] ").append(key).append(" of ");
                where.append(file);
                for (int edit = 0; edit < 3; ++edit) {
                    Halvet doc = ReadIn(grammar, file);
                    std::string newKey = key;
                    bool done = false;
                    if (edit == 0) {
                        done = doc.SetValue(section, key, "new");
                    } else if (edit == 1) {
                        done = doc.Delete(section, key);
                    } else {
                        newKey = "added";
                        done = doc.SetValue(section, newKey, "new");
                    }
                    const std::string saved = doc.SaveBytes();
                    if (!done) {
                        EXPECT_EQ(saved, file) << where;
                        continue;
                    }
                    const Halvet back = ReadIn(grammar, saved);
                    EXPECT_EQ(Without(Reading(back), section, newKey),
                              Without(before, section, newKey))
                        << where << " edit " << edit << " saved " << saved;
                    if (edit != 1) {
                        EXPECT_EQ(back.GetValue(section, newKey), "new") << where;
                    } else {
                        EXPECT_EQ(back.GetValue(section, key, "<none>"), "<none>") << where;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace halvet::test
