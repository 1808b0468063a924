/*
 * Formats wide text from printf-style and numbered placeholders and compares the output with
 * literal strings. Arguments carry their own type, so a conversion letter that does not fit its
 * argument leads to a conversion and not to a misread value. Most tests are tables passed through
 * CheckRows, which names the failing row. The last test covers the comparison of placeholders
 * between an original text and its translation.
 */
#include "platform/text/format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace torvik::text {
namespace {

// One table entry: the name appears in failure messages, and an empty argument list is allowed.
struct Row {
    const char* name;
    std::wstring_view format;
    std::vector<FormatArg> args;
    std::wstring expected;
};

void CheckRows(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(FormatText(row.format, row.args), row.expected);
    }
}

TEST(Format, IntegerConversionsFollowPrintf) {
    // The cast makes this a negative 32-bit number. Widened to 64 bits it would print as
    // FFFFFFFF80004005, so the eight digits expected below show that its own width is kept.
    const std::int32_t failHr = static_cast<std::int32_t>(0x80004005);
    // Values are cut to the size the conversion names: 65535 as a short is 0xFFFF, hence -1, and
    // -1 read as unsigned is 4294967295. The 64-bit rows use 2 to the power of 40, which would
    // come out as 0 if cut to 32 bits.
    CheckRows({
        {"plain d", L"%d items", {42}, L"42 items"},
        {"i is d", L"%i", {-7}, L"-7"},
        {"hresult as 32-bit hex, not sign-extended", L"(HR = %08X)", {failHr}, L"(HR = 80004005)"},
        {"zero padded small hex", L"%08X", {0x1C}, L"0000001C"},
        {"lower hex with alternate form", L"%#x", {255}, L"0xff"},
        {"octal", L"%o", {8}, L"10"},
        {"unsigned of a negative wraps at 32 bits", L"%u", {-1}, L"4294967295"},
        {"d of a big unsigned is cast to int", L"%d", {0xFFFFFFFFu}, L"-1"},
        {"64-bit with ll", L"%lld", {std::int64_t{1} << 40}, L"1099511627776"},
        {"64-bit with I64", L"%I64u", {std::uint64_t{1} << 40}, L"1099511627776"},
        {"long is accepted", L"%ld|%lu", {5, 6u}, L"5|6"},
        {"short cuts to 16 bits", L"%hd", {65535}, L"-1"},
        {"width and left alignment", L"[%5d|%-5d]", {42, 42}, L"[   42|42   ]"},
        {"plus and space flags", L"%+d % d", {3, 3}, L"+3  3"},
        {"precision pads digits", L"%.3d", {7}, L"007"},
        {"a two-digit width is a width", L"%2d:%02d", {9, 5}, L" 9:05"},
        {"bool prints 1", L"%d", {true}, L"1"},
    });
}

TEST(Format, FloatingConversionsMatchTheCLibrary) {
    // G keeps six significant digits, so 123456789 becomes 1.23457E+08, and it changes to an
    // exponent for 1e-5 because that exponent is below -4.
    CheckRows({
        {"f has six decimals", L"%f", {1.5}, L"1.500000"},
        {"float argument widens", L"%f", {0.1f}, L"0.100000"},
        {"G drops trailing zeros", L"%G", {2.5}, L"2.5"},
        {"G switches to exponent", L"%G", {1e-5}, L"1E-05"},
        {"G of a large value", L"%G", {123456789.0}, L"1.23457E+08"},
        {"g lower case", L"%g", {1e20}, L"1e+20"},
        {"e", L"%e", {12345.678}, L"1.234568e+04"},
        {"E with precision", L"%.2E", {12345.678}, L"1.23E+04"},
        {"F", L"%F", {-0.5}, L"-0.500000"},
        {"width and precision", L"[%8.2f]", {3.14159}, L"[    3.14]"},
        {"integer argument for f is converted", L"%f", {3}, L"3.000000"},
        {"infinity as glibc prints it", L"%G", {std::numeric_limits<double>::infinity()}, L"INF"},
    });
}

TEST(Format, TextAndCharacterConversions) {
    const std::wstring name = L"Group\u00e9";
    // Mismatched pairs are converted: an integer or a double given to s is printed as text, and
    // the integer 0x20AC given to c is taken as a character code. Both s and S expect wide text.
    CheckRows({
        {"s",
         L"Added group '%s' to '%s'.",
         {name, L"Sim.1"},
         L"Added group 'Group\u00e9' to 'Sim.1'."},
        {"S is wide too", L"%S", {L"x"}, L"x"},
        {"width pads text", L"[%6s]", {L"ab"}, L"[    ab]"},
        {"left-aligned text", L"[%-4s]", {L"ab"}, L"[ab  ]"},
        {"precision cuts text", L"%.3s", {L"abcdef"}, L"abc"},
        {"integer for s prints its decimal text", L"%s", {-12}, L"-12"},
        {"double for s prints as G", L"%s", {0.25}, L"0.25"},
        {"null text", L"%s", {static_cast<const wchar_t*>(nullptr)}, L"(null)"},
        {"c", L"%c%c", {L'O', 0x20AC}, L"O\u20ac"},
        {"ws length is accepted", L"%ws", {L"w"}, L"w"},
    });
}

TEST(Format, PositionalArguments) {
    // A digit after the percent sign can mean two things. Here %1items is argument 1 followed by
    // plain text, while %2d in the integer test is a width of 2. A printf specification between
    // exclamation marks gives a numbered argument its type, so %1!08X! prints 0x1C as 0000001C.
    CheckRows({
        {"validation message",
         L"Item validation for '%1' failed (%2).",
         {L"Tag1", L"0xC0040007"},
         L"Item validation for 'Tag1' failed (0xC0040007)."},
        {"order reversed", L"%2 before %1", {L"a", L"b"}, L"b before a"},
        {"repeated", L"%1-%1", {L"x"}, L"x-x"},
        {"tabs and line end", L"ProgID:\t\t\t%1\r\n", {L"Sim.1"}, L"ProgID:\t\t\tSim.1\r\n"},
        {"typed form", L"%1!08X! and %2!d!", {0x1C, -3}, L"0000001C and -3"},
        {"number by default prints as text", L"(%1)", {17}, L"(17)"},
        {"missing position prints nothing", L"[%1|%3]", {L"a"}, L"[a|]"},
        {"letters after a position are text", L"%1items %2", {L"3", L"x"}, L"3items x"},
    });
}

TEST(Format, OddInputIsCopiedOrDropped) {
    // An unknown conversion is copied as it stands and uses up no argument, so in the %y row the 1
    // goes to %d. A known conversion without an argument disappears, which turns a%db%sc into abc.
    CheckRows({
        {"percent escape", L"100%% done", {}, L"100% done"},
        {"trailing percent", L"50%", {}, L"50%"},
        {"unknown conversion stays", L"%y %d", {1}, L"%y 1"},
        {"star is not supported", L"%*d", {4, 2}, L"%*d"},
        {"n never writes", L"%n", {1}, L"%n"},
        {"missing argument prints nothing", L"a%db%sc", {}, L"abc"},
        {"extra arguments are ignored", L"%d", {1, 2}, L"1"},
        {"empty", L"", {1}, L""},
    });
}

TEST(Format, HugeWidthIsBounded) {
    // The number is right-aligned, so the digit must still be the last character after the width
    // has been cut down.
    const std::wstring out = FormatText(L"%999999999d", std::vector<FormatArg>{1});
    EXPECT_LE(out.size(), 4096u);
    EXPECT_EQ(out.back(), L'1');
}

TEST(Format, VariadicFormWrapsArguments) {
    const std::wstring group = L"G1";
    EXPECT_EQ(Format(L"Removed %d items from group '%s'.", 3, group),
              L"Removed 3 items from group 'G1'.");
    EXPECT_EQ(Format(L"no arguments"), L"no arguments");
}

TEST(FormatPlaceholders, ListsConversionsAsWrittenAndComparesTranslations) {
    // The doubled percent sign prints a character and takes no argument, so it is not listed.
    EXPECT_EQ(FormatPlaceholders(L"Transaction %08X for %d items on '%s' (100%%)."),
              (std::vector<std::wstring>{L"%08X", L"%d", L"%s"}));
    EXPECT_EQ(FormatPlaceholders(L"Item '%1' failed (%2!d!)."),
              (std::vector<std::wstring>{L"%1", L"%2!d!"}));
    struct Row {
        const char* why;
        std::wstring_view original;
        std::wstring_view translation;
        bool agree;
    };
    // Printf conversions take arguments in order, so swapping %d and %s would hand each the wrong
    // value. Numbered ones name their argument and may move, but the same set has to remain.
    // Conversions are compared with their width, so %08X and %X disagree.
    const Row rows[] = {
        {"same conversions", L"Added %d items to '%s'.", L"%d Elemente zu '%s' hinzugef\u00fcgt.",
         true},
        {"printf order matters", L"Added %d items to '%s'.", L"'%s': %d Elemente", false},
        {"a width is part of the kind", L"HR = %08X", L"HR = %X", false},
        {"a lost argument", L"Port:%d", L"Port", false},
        {"an extra argument", L"Ready", L"Bereit %s", false},
        {"numbered arguments may be reordered", L"'%1' failed (%2).", L"(%2) bei '%1'", true},
        {"but not dropped", L"'%1' failed (%2).", L"'%1' fehlgeschlagen", false},
        {"nor turned into printf", L"'%1' failed", L"'%s' fehlgeschlagen", false},
        {"an escaped percent is no argument", L"100%% done", L"zu 100%% fertig", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        EXPECT_EQ(PlaceholdersAgree(row.original, row.translation), row.agree);
    }
}

}  // namespace
}  // namespace torvik::text
