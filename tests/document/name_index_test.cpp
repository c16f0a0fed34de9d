// Lookups by name go through an index once a document has a few sections and keys; each edit keeps
// it true. After each case's edits, every lookup by name must answer as a walk of the model does:
// that of a fresh object which reads the edited document's bytes with the index turned off.

#include <gtest/gtest.h>

#include <functional>
#include <halvet/halvet.hpp>
#include <string>
#include <vector>

#include "document_fixture.hpp"
#include "name_lookup.hpp"

namespace halvet::test {
namespace {

using halvet::detail::IndexFrom;
using halvet::detail::IndexThresholds;

// Twelve sections of ten keys and then their twelve namesakes, whose keys overlap the first ones':
// more than enough for the index. A third of the names are spelt in capitals.
std::string Document() {
    std::string text = "; settings\r\n";
    for (int round = 0; round < 2; ++round) {
        for (int s = 0; s < 12; ++s) {
            text += (s % 3 == 0 ? "[S" : "[s") + std::to_string(s) + "]\r\n";
            for (int k = round * 5; k < round * 5 + 10; ++k) {
                text += (k % 3 == 0 ? "K" : "k") + std::to_string(k) + "=v" +
                        std::to_string(round) + "." + std::to_string(s) + "." + std::to_string(k) +
                        "\r\n";
                if (k % 4 == 0) {
                    text += "; between keys\r\n";
                }
            }
        }
    }
    return text;
}

std::string SwappedCase(std::string text) {
    for (char& c : text) {
        if (std::isalpha(static_cast<unsigned char>(c)) != 0) {
            c = static_cast<char>(std::isupper(static_cast<unsigned char>(c)) != 0
                                      ? std::tolower(static_cast<unsigned char>(c))
                                      : std::toupper(static_cast<unsigned char>(c)));
        }
    }
    return text;
}

// What every lookup by name gives for the names of model's sections and keys (and in swapped case,
// and some it lacks), as one text to compare.
std::string Lookups(const Halvet& lookUp, const Halvet& model) {
    std::vector<std::string> sections{"missing"};
    std::vector<std::string> keys{"missing", "k99"};
    for (std::int32_t s = 0; s < model.SectCount(); ++s) {
        sections.push_back(model.GetSect(s));
        sections.push_back(SwappedCase(model.GetSect(s)));
        for (std::int32_t k = 0; k < model.KeyCount(s); ++k) {
            keys.push_back(model.GetKey(s, k));
            keys.push_back(SwappedCase(model.GetKey(s, k)));
        }
    }
    std::string answers;
    for (const std::string& section : sections) {
        answers += "[" + section + "] " + std::to_string(lookUp.FindSect(section)) + " " +
                   std::to_string(lookUp.KeyCount(-1, section)) + " " + lookUp.GetKey(section, 1) +
                   ":";
        for (const std::string& key : keys) {
            answers += " " + lookUp.GetValue(section, key, "-");
        }
        answers += "\n";
    }
    return answers;
}

// A commented-out key among a section's keys becomes one of them (in the exact grammar, where
// "#x=1" is the key "#x", one key of another name), after the section's keys were indexed.
void Uncommenting(Halvet& doc, const std::string& /*path*/) {
    doc.Uncomment(true);
    doc.KeepLayout(true);
    std::string section = "[a]\r\n";
    for (int k = 0; k < 10; ++k) {
        section += "a" + std::to_string(k) + "=" + std::to_string(k) + "\r\n";
        section += k == 4 ? "#x=1\r\n" : "";
    }
    ASSERT_TRUE(doc.ReadBytes(section + Document()));
    ASSERT_EQ(doc.GetValue("a", "a7"), "7");
    ASSERT_TRUE(doc.SetValue("a", "x", "2"));
}

struct IndexCase {
    const char* label;
    Halvet::Grammar grammar;
    std::function<void(Halvet&, const std::string& path)> edit;
};

class NameIndexTest : public DocumentTest, public ::testing::WithParamInterface<IndexCase> {
protected:
    void TearDown() override { IndexFrom() = saved_; }

    IndexThresholds saved_ = IndexFrom();
};

TEST_P(NameIndexTest, LookupsAnswerAsAWalkOfTheModel) {
    const IndexCase& c = GetParam();
    doc_.LineGrammar(c.grammar);
    Load(Document());
    (void)Lookups(doc_, doc_);  // every section's names are indexed before the edits
    c.edit(doc_, path_);
    const std::string indexed = Lookups(doc_, doc_);

    IndexFrom() = {INT32_MAX, INT32_MAX};
    Halvet walked;
    walked.LineGrammar(c.grammar);
    walked.IgnoreCase(doc_.IgnoreCase());
    walked.FirstNamesake(doc_.FirstNamesake());
    ASSERT_TRUE(walked.ReadBytes(doc_.SaveBytes()));
    EXPECT_EQ(indexed, Lookups(walked, walked));
}

const auto kExact = Halvet::Grammar::Exact;
const auto kCommon = Halvet::Grammar::Common;

INSTANTIATE_TEST_SUITE_P(
    EveryEdit, NameIndexTest,
    ::testing::Values(
        IndexCase{"nothing", kExact, [](Halvet&, const std::string&) {}},
        IndexCase{"nothing, common", kCommon, [](Halvet&, const std::string&) {}},
        IndexCase{"Delete of early sections", kExact,
                  [](Halvet& doc, const std::string&) { ASSERT_TRUE(doc.Delete("s1")); }},
        IndexCase{"Delete of a key of both namesakes", kExact,
                  [](Halvet& doc, const std::string&) { ASSERT_TRUE(doc.Delete("s2", "k7")); }},
        IndexCase{"Delete of a key, common", kCommon,
                  [](Halvet& doc, const std::string&) { ASSERT_TRUE(doc.Delete("s2", "k8")); }},
        IndexCase{"new keys and sections", kExact,
                  [](Halvet& doc, const std::string&) {
                      for (int i = 0; i < 300; ++i) {
                          ASSERT_TRUE(doc.SetValue("s4", "new" + std::to_string(i), "n"));
                          ASSERT_TRUE(doc.SetValue("t" + std::to_string(i % 30), "k1", "t"));
                      }
                      ASSERT_TRUE(doc.SetValue("s4", "k2", "replaced"));
                  }},
        IndexCase{"new keys and sections, common", kCommon,
                  [](Halvet& doc, const std::string&) {
                      for (int i = 0; i < 300; ++i) {
                          ASSERT_TRUE(doc.SetValue("s4", "new" + std::to_string(i), "n"));
                          ASSERT_TRUE(doc.SetValue("t" + std::to_string(i % 30), "k1", "t"));
                      }
                      ASSERT_TRUE(doc.SetValue("s4", "k2", "replaced"));
                  }},
        IndexCase{"a key that holds =", kExact,
                  [](Halvet& doc, const std::string&) {
                      ASSERT_TRUE(doc.SetValue("s5", "k1=x", "y"));  // the line's key is "k1"
                      ASSERT_TRUE(doc.SetValue("s5", "k20=x", "y"));
                  }},
        IndexCase{"the section \"\" above the first header", kCommon,
                  [](Halvet& doc, const std::string&) {
                      ASSERT_TRUE(doc.SetValue("", "top", "1"));
                      ASSERT_TRUE(doc.SetValue("s7", "k1", "after"));
                  }},
        IndexCase{"the section \"\" gone again", kCommon,
                  [](Halvet& doc, const std::string&) {
                      ASSERT_TRUE(doc.SetValue("", "top", "1"));
                      (void)Lookups(doc, doc);
                      ASSERT_TRUE(doc.Delete("", "top"));  // the section "" goes with it
                  }},
        IndexCase{"IgnoreCase on", kExact,
                  [](Halvet& doc, const std::string&) {
                      doc.IgnoreCase(true);
                      ASSERT_TRUE(doc.SetValue("S7", "K1", "by case"));
                      ASSERT_TRUE(doc.SetValue("s3", "k3", "by case"));
                  }},
        IndexCase{"FirstNamesake on", kCommon,
                  [](Halvet& doc, const std::string&) {
                      doc.FirstNamesake(true);
                      ASSERT_TRUE(doc.SetValue("s8", "k7", "first"));
                      ASSERT_TRUE(doc.SetValue("S9", "K6", "first"));
                  }},
        IndexCase{"Uncomment", kCommon, Uncommenting},
        IndexCase{"Uncomment of a key line", kExact, Uncommenting},
        IndexCase{"Read of another file", kExact,
                  [](Halvet& doc, const std::string& path) {
                      WriteBytes(path, "[s3]\r\nk3=other\r\n" + Document());
                      ASSERT_TRUE(doc.Read());
                  }},
        IndexCase{"Save with Mode on", kExact,
                  [](Halvet& doc, const std::string&) {
                      doc.Mode(true);
                      ASSERT_TRUE(doc.SetValue("s10", "new", "1"));
                      ASSERT_TRUE(doc.Delete("s1"));
                      ASSERT_TRUE(doc.SetValue("s11", "k2", "2"));
                  }},
        IndexCase{"moved and copied", kExact,
                  [](Halvet& doc, const std::string&) {
                      Halvet moved(std::move(doc));
                      EXPECT_EQ(doc.FindSect("s1"), -1);  // NOLINT(bugprone-use-after-move)
                      EXPECT_EQ(moved.GetValue("s2", "k2"), "v0.2.2");
                      ASSERT_TRUE(moved.Delete("s1", "k1"));
                      Halvet copy = moved;
                      EXPECT_EQ(copy.GetValue("s4", "k4"), "v0.4.4");
                      ASSERT_TRUE(copy.SetValue("s1", "k1", "in the copy"));
                      doc = std::move(copy);
                  }}),
    LabelAsName());

}  // namespace
}  // namespace halvet::test
