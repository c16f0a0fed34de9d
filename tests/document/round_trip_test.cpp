// Seeded random files: Read, Save, Read again gives the same model, and a second Save writes the
// same bytes as the first.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "document_fixture.hpp"
#include "random_pieces.hpp"

namespace halvet::test {
namespace {

// Everything observable through the queries, in one comparable value.
std::vector<std::string> Observe(const Halvet& doc) {
    std::vector<std::string> seen{std::to_string(doc.SectCount()), std::to_string(doc.KeyCount())};
    for (std::int32_t i = 0; i < doc.SectCount(); ++i) {
        const std::string name = doc.GetSect(i);
        seen.push_back("[" + name + "] " + std::to_string(doc.KeyCount(i)));
        for (std::int32_t k = 0; k < doc.KeyCount(-1, name); ++k) {
            const std::string key = doc.GetKey(name, k);
            seen.push_back(key + "=" + doc.GetValue(name, key, "<none>"));
        }
    }
    return seen;
}

// Pieces chosen to hit every rule of the grammar: brackets, "=", ";", line ends of every kind, the
// byte-order mark, NUL, invalid and multi-byte UTF-8.
std::string RandomFile(std::mt19937& random) {
    static const std::vector<std::string> pieces{"[",
                                                 "]",
                                                 "=",
                                                 ";",
                                                 "a",
                                                 "b",
                                                 "k",
                                                 " ",
                                                 "\t",
                                                 "\r",
                                                 "\n",
                                                 "\r\n",
                                                 "\r\n",
                                                 "\n\n",
                                                 "[s]\r\n",
                                                 "[t]\n",
                                                 "k=v\r\n",
                                                 "x=1\n",
                                                 ";c\r",
                                                 std::string(1, '\0'),
                                                 "\xff",
                                                 "値",
                                                 "\xEF\xBB\xBF",
                                                 "[]",
                                                 "==",
                                                 "［",
                                                 "＝"};
    return RandomPieces(random, pieces, 60);
}

TEST_F(DocumentTest, RandomFilesRoundTrip) {
    std::mt19937 random(20261220);  // NOLINT(cert-msc32-c,cert-msc51-cpp): reproducible
    std::uniform_int_distribution<int> coin(0, 3);
    for (int round = 0; round < 2000; ++round) {
        const std::string original = RandomFile(random);
        WriteBytes(path_, original);
        if (!doc_.Read()) {
            ASSERT_TRUE(original.empty());
            continue;
        }
        // Sometimes edit first, so rebuilt files are exercised as well as read ones.
        if (coin(random) == 0) {
            doc_.SetValue(doc_.GetSect(0), "k", "edited");
        } else if (coin(random) == 0) {
            doc_.Delete(doc_.GetSect(0));
        }
        const std::vector<std::string> model = Observe(doc_);
        ASSERT_TRUE(doc_.Save());
        const std::string first = Saved();

        Halvet reread;
        reread.Path(path_);
        ASSERT_TRUE(reread.Read());
        ASSERT_EQ(Observe(reread), model) << "round " << round;
        ASSERT_TRUE(reread.Save());
        ASSERT_EQ(Saved(), first) << "round " << round;
    }
}

}  // namespace
}  // namespace halvet::test
