/*
 * Registers clipboard format names and checks that a name keeps one number, whatever its letter
 * case and whichever thread asks first.
 */
#include "platform/com/clipboard_format.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace torvik::com {
namespace {

TEST(ClipboardFormat, SameNameInAnyCaseGetsTheSameNumber) {
    const CLIPFORMAT data = RegisterClipboardFormat(L"TestFormatData");
    // The first name is a prefix of this one, so a lookup that compared only the shorter length
    // would mix the two up.
    const CLIPFORMAT time = RegisterClipboardFormat(L"TestFormatDataTime");
    EXPECT_GE(data, kFirstRegisteredClipboardFormat);
    EXPECT_NE(data, time);
    EXPECT_EQ(RegisterClipboardFormat(L"testformatdata"), data);
    EXPECT_EQ(RegisterClipboardFormat(L"TESTFORMATDATATIME"), time);
    EXPECT_EQ(GetClipboardFormatName(data), L"TestFormatData");  // as first spelt
}

TEST(ClipboardFormat, EmptyNameAndUnknownNumbersGiveNothing) {
    EXPECT_EQ(RegisterClipboardFormat(L""), 0);
    EXPECT_EQ(GetClipboardFormatName(1), L"");       // a predefined format, not registered
    EXPECT_EQ(GetClipboardFormatName(0xFFFF), L"");  // never handed out
}

TEST(ClipboardFormat, ConcurrentRegistrationsAgree) {
    constexpr int kThreads = 8;
    std::vector<CLIPFORMAT> numbers(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        // Each thread writes only its own element of a vector sized beforehand, so no lock is
        // needed, and the joins finish before the numbers are read.
        threads.emplace_back([&numbers, i] { numbers[i] = RegisterClipboardFormat(L"Racing"); });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (CLIPFORMAT number : numbers)
        EXPECT_EQ(number, numbers[0]);
}

}  // namespace
}  // namespace torvik::com
