// GetBool, GetInt and GetDouble: a missing key told apart from a value not of the type, the
// defaults, and the edges of each type's form and range.

#include <gtest/gtest.h>

#include <cstdint>
#include <halvet/halvet.hpp>
#include <limits>
#include <string>

namespace {

using Status = Halvet::ValueStatus;

// Builds the document that the tests below read by key. The grammar is set before ReadBytes so
// that the lines are cut by it. The second [php] repeats only "precision", so the first section
// still answers for every other key.
Halvet Document(Halvet::Grammar grammar) {
    Halvet doc;
    doc.LineGrammar(grammar);
    // EXPECT_TRUE, as gtest's fatal ASSERT_TRUE returns without a value and compiles only in a
    // function that returns void.
    EXPECT_TRUE(
        doc.ReadBytes("[php]\n"
                      "display_errors = Off\n"
                      "memory_limit = 128M\n"
                      "error_reporting = E_ALL & ~E_DEPRECATED\n"
                      "upload_max_filesize = 2m\n"
                      "precision = 14\n"
                      "serialize_precision = -1\n"
                      "ratio = 0.75\n"
                      "empty =\n"
                      "[php]\n"
                      "precision = 17\n"));
    return doc;
}

TEST(TypedValues, TellAMissingKeyFromAValueOfAnotherType) {
    const Halvet doc = Document(Halvet::Grammar::Common);
    EXPECT_EQ(doc.GetBool("php", "display_errors"), (Halvet::Typed<bool>{false, Status::Found}));
    // An empty value is a boolean, false, and counts as found; the same value is no double further
    // down.
    EXPECT_EQ(doc.GetBool("php", "empty"), (Halvet::Typed<bool>{false, Status::Found}));
    // A number is a boolean too: 128M is 128 * 1024 * 1024 = 134217728, which is not zero, so
    // true.
    EXPECT_EQ(doc.GetBool("php", "memory_limit"), (Halvet::Typed<bool>{true, Status::Found}));
    EXPECT_EQ(doc.GetBool("php", "error_reporting").status, Status::NotOfType);
    EXPECT_EQ(doc.GetBool("php", "nosuch").status, Status::Missing);
    EXPECT_EQ(doc.GetBool("nosuch", "display_errors").status, Status::Missing);

    // The last namesake is in effect, as GetValue has it.
    EXPECT_EQ(doc.GetInt("php", "precision"), (Halvet::Typed<std::int64_t>{17, Status::Found}));
    EXPECT_EQ(doc.GetInt("php", "upload_max_filesize").value, 2 * 1024 * 1024);
    EXPECT_EQ(doc.GetInt("php", "serialize_precision").value, -1);
    EXPECT_EQ(doc.GetInt("php", "memory_limit").value, 128 * 1024 * 1024);
    EXPECT_EQ(doc.GetInt("php", "error_reporting").status, Status::NotOfType);
    // A fraction is not cut down to 0: the whole text must be an integer.
    EXPECT_EQ(doc.GetInt("php", "ratio").status, Status::NotOfType);
    EXPECT_EQ(doc.GetInt("php", "nosuch").status, Status::Missing);

    EXPECT_EQ(doc.GetDouble("php", "ratio"), (Halvet::Typed<double>{0.75, Status::Found}));
    EXPECT_EQ(doc.GetDouble("php", "precision").value, 17.0);
    EXPECT_EQ(doc.GetDouble("php", "empty").status, Status::NotOfType);
    EXPECT_EQ(doc.GetDouble("php", "nosuch").status, Status::Missing);
}

TEST(TypedValues, TheDefaultStandsForAMissingKeyAndAValueOfAnotherType) {
    const Halvet doc = Document(Halvet::Grammar::Common);
    // The default is the opposite of the value in the file, so a pass shows that the found value
    // won.
    EXPECT_FALSE(doc.GetBool("php", "display_errors", true));
    EXPECT_TRUE(doc.GetBool("php", "error_reporting", true));
    EXPECT_TRUE(doc.GetBool("php", "nosuch", true));
    EXPECT_EQ(doc.GetInt("php", "precision", 5), 17);
    EXPECT_EQ(doc.GetInt("php", "error_reporting", 5), 5);
    EXPECT_EQ(doc.GetInt("php", "nosuch", 5), 5);
    EXPECT_EQ(doc.GetDouble("php", "ratio", 1.5), 0.75);
    EXPECT_EQ(doc.GetDouble("php", "display_errors", 1.5), 1.5);
    EXPECT_EQ(doc.GetDouble("nosuch", "ratio", 1.5), 1.5);
    // An object that has read nothing answers as one that lacks the key.
    EXPECT_EQ(Halvet().GetInt("php", "precision", 5), 5);
}

// The exact grammar keeps the blanks, and a number with blanks is none.
TEST(TypedValues, TheExactGrammarReadsTheValueWithItsBlanks) {
    const Halvet doc = Document(Halvet::Grammar::Exact);
    // The key line "precision = 17" is cut at "=" alone here: the name is "precision " with its
    // blank and the value " 17" with its own. So this name finds the key but no number, and the
    // name without the blank finds no key.
    EXPECT_EQ(doc.GetInt("php", "precision ").status, Status::NotOfType);
    EXPECT_EQ(doc.GetInt("php", "precision").status, Status::Missing);
}

TEST(TypedValues, IntegersToTheEdgesOfTheirRange) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    EXPECT_EQ(Halvet::ParseInt("9223372036854775807").value, kMax);
    // The range is the same on both sides of zero: -(2^63 - 1) is the least number taken, and
    // -2^63 is out of range although std::int64_t can hold it.
    EXPECT_EQ(Halvet::ParseInt("-9223372036854775807").value, -kMax);
    EXPECT_EQ(Halvet::ParseInt("9223372036854775808").status, Status::OutOfRange);
    EXPECT_EQ(Halvet::ParseInt("-9223372036854775808").status, Status::OutOfRange);
    EXPECT_EQ(Halvet::ParseInt("99999999999999999999999").status, Status::OutOfRange);
    // The suffix is part of the range check. 8589934591 is 2^33 - 1, and times 2^30 it gives 2^63
    // - 2^30, which fits; one more gives 2^63, just past the maximum. With K the edge lies at 2^53
    // in the same way.
    EXPECT_EQ(Halvet::ParseInt("8589934591g").value, std::int64_t{8589934591} << 30U);
    EXPECT_EQ(Halvet::ParseInt("8589934592g").status, Status::OutOfRange);
    EXPECT_EQ(Halvet::ParseInt("9007199254740991K").value, std::int64_t{9007199254740991} << 10U);
    EXPECT_EQ(Halvet::ParseInt("9007199254740992K").status, Status::OutOfRange);
    EXPECT_EQ(Halvet::ParseInt("-0x10").value, -16);
    // A leading 0 means octal: 1 * 8 + 7 = 15. That is why "08" is among the texts refused below,
    // 8 being no octal digit.
    EXPECT_EQ(Halvet::ParseInt("017").value, 15);
    for (const char* text : {"", "+", "-", "k", "0x", "08", "1kb", "1t", " 1", "1 ", "--1", "+-1",
                             "0x-1", "1.0", "1e3", "١"}) {
        EXPECT_EQ(Halvet::ParseInt(text).status, Status::NotOfType) << text;
    }
    // A boolean's number is an int, as git reads it.
    EXPECT_EQ(Halvet::ParseBool("2147483647"), (Halvet::Typed<bool>{true, Status::Found}));
    // 2^31 is one past the largest int. ParseInt would take it, but ParseBool calls it not of the
    // type rather than out of range.
    EXPECT_EQ(Halvet::ParseBool("2147483648").status, Status::NotOfType);
    EXPECT_EQ(Halvet::ParseBool("0k"), (Halvet::Typed<bool>{false, Status::Found}));
}

TEST(TypedValues, DoublesInDecimalFormOnly) {
    EXPECT_EQ(Halvet::ParseDouble("+1.5e3").value, 1500.0);
    EXPECT_EQ(Halvet::ParseDouble(".5").value, 0.5);
    EXPECT_EQ(Halvet::ParseDouble("5.").value, 5.0);
    // -0.0 and 0.0 compare equal, so this line does not check the sign.
    EXPECT_EQ(Halvet::ParseDouble("-0").value, 0.0);
    // Below the smallest normal double (about 2.2e-308) but still held as a subnormal, so found.
    // 1e-400 is too small even for that and is out of range, while 0e-999 is exactly zero and
    // loses nothing.
    EXPECT_EQ(Halvet::ParseDouble("1e-310").status, Status::Found);
    EXPECT_EQ(Halvet::ParseDouble("0e-999"), (Halvet::Typed<double>{0.0, Status::Found}));
    EXPECT_EQ(Halvet::ParseDouble("1e309").status, Status::OutOfRange);
    EXPECT_EQ(Halvet::ParseDouble("1e-400").status, Status::OutOfRange);
    // Infinities, NaN and hexadecimal are forms that strtod would take; here they are refused, as
    // are a decimal comma, blanks at either end and the size suffixes of integers.
    for (const char* text : {"", ".", "-", "e5", "1e", "1e+", "inf", "-inf", "nan", "0x1p3", "1,5",
                             " 1", "1 ", "1.2.3", "++1", "1k"}) {
        EXPECT_EQ(Halvet::ParseDouble(text).status, Status::NotOfType) << text;
    }
}

}  // namespace
