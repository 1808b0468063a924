#include "opcserver/detail/pattern.h"

#include <gtest/gtest.h>

namespace torvik::opcserver::detail {
namespace {

TEST(MatchPattern, FollowsTheOpcFilterSyntax) {
    struct Row {
        const wchar_t* text;
        const wchar_t* pattern;
        bool matches;
    };
    const Row rows[] = {
        {L"Tank1", L"", true},  // no filter
        {L"Tank1", L"*", true},
        {L"", L"*", true},
        {L"Tank1", L"Tank1", true},
        {L"Tank1", L"tank1", false},  // case matters
        {L"Tank1", L"T*", true},
        {L"Tank1", L"*1", true},
        {L"Tank1", L"*an*", true},
        {L"Tank1", L"*x*", false},
        {L"Tank1", L"Tan?1", true},
        {L"Tank", L"Tank?", false},  // '?' needs a character
        {L"Tank1", L"Tank#", true},
        {L"TankA", L"Tank#", false},  // '#' is a digit only
        {L"Tank1", L"Tank[0-3]", true},
        {L"Tank7", L"Tank[0-3]", false},
        {L"Tank7", L"Tank[!0-3]", true},
        {L"Pump", L"[!T]*", true},
        {L"Tank", L"[!T]*", false},
        {L"a*b", L"a[*]b", true},  // a bracketed special character is literal
        {L"aXb", L"a[*]b", false},
        {L"Level", L"*e*e*", true},
        {L"abcabd", L"*abd", true},  // backtracking past a false start
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "text " << row.text << " pattern " << row.pattern);
        EXPECT_EQ(MatchPattern(row.text, row.pattern), std::optional<bool>(row.matches));
    }
}

TEST(MatchPattern, RefusesAnUnclosedList) {
    EXPECT_EQ(MatchPattern(L"abc", L"a[bc"), std::nullopt);
    EXPECT_EQ(MatchPattern(L"x", L"a*[b"), std::nullopt);  // even when the text fails early
}

}  // namespace
}  // namespace torvik::opcserver::detail
