// GetStatus, Read and Write over a project built in code.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cwchar>
#include <functional>
#include <future>
#include <optional>
#include <thread>

#include <algorithm>

#include "app/values.h"
#include "platform/com/safearray.h"
#include "tests/web/xmlda_test_project.h"
#include "web/soap/read_results.h"
#include "web/soap_dispatch.h"

namespace torvik::web::soap {
namespace {

using testing::Envelope;
using testing::Reply;

// Drives the XML-DA service with request texts and checks the reply texts, on a small project that
// is built anew for each test. Several read tests change the project between requests and compare
// the service with one made on the spot, which has no earlier request to reuse anything from.
// Write tests look at both ends: the reply, and what the recording writer received from the
// service's write threads. Those threads can outlast the call to Write, so WaitForWrites comes
// before a look at the writer unless the reply already shows an answer for each item.
class XmlDaReadWriteTest : public ::testing::Test {
protected:
    // The items differ in what their results show: Tank.Level is a VT_R4, Counter a VT_I4 whose
    // quality 0xC4 reads "good", Label a text whose 0x40 reads "uncertain", and Fresh has a
    // configured type, VT_I2, but no value. Expected texts further down depend on these starting
    // values, such as the 7 of Counter.
    XmlDaReadWriteTest() {
        group = project.AddGroup(L"Line1", 500);
        level = project.AddItem(group, L"Tank.Level", com::Variant(1.5f));
        count = project.AddItem(group, L"Counter", com::Variant(std::int32_t{7}), 0xC4);
        label = project.AddItem(group, L"Label", com::Variant(L"idle"), 0x40);
        fresh = project.AddConfiguredItem(group, L"Fresh", com::VT_I2);
    }

    // Both arguments go into the XML as they are: `options` is a run of attributes for the Options
    // element, `items` a run of whole Items elements. Nothing is escaped here, so a caller that
    // needs markup characters in a name must escape them itself.
    std::wstring ReadRequest(std::wstring_view options, std::wstring_view items) {
        return Envelope(L"<Read><Options " + std::wstring(options) + L"/><ItemList>" +
                        std::wstring(items) + L"</ItemList></Read>");
    }

    // The service is given the addresses of the project's document, the clock and the writer, so
    // these are declared ahead of it. Members are destroyed in reverse order, which ends the
    // service while the three still exist.
    testing::TestProject project;
    system::FakeClock clock;
    testing::RecordingWriter writer;
    // Settings not named here keep their defaults; tests that need a write timeout, the bracket
    // array form or a request limit build a second service over the same document and clock.
    CVXmlDaService service{{.document = &project.document, .clock = &clock, .writer = &writer}};
    // These pointers refer to objects of the project and own nothing. Once a test has passed one
    // to DestroyItem, the member still holds the old address and must not be used again in that
    // test.
    app::CVGroup* group = nullptr;
    app::CVItem* level = nullptr;
    app::CVItem* count = nullptr;
    app::CVItem* label = nullptr;
    app::CVItem* fresh = nullptr;
};

TEST_F(XmlDaReadWriteTest, GetStatusEchoesTheHandleAndDescribesTheService) {
    const Reply reply(service.GetStatus(Envelope(L"<GetStatus ClientRequestHandle=\"abc\"/>")));
    ASSERT_TRUE(reply.Parsed());
    // The expected time is worked out after the call, which matches because the fake clock does
    // not move by itself.
    EXPECT_TRUE(reply.Contains(L"<GetStatusResult RcvTime=\"" +
                               MessageTimeText(clock.SystemTimeAsFileTime())));
    EXPECT_TRUE(reply.Contains(L"ClientRequestHandle=\"abc\""));
    EXPECT_TRUE(reply.Contains(L"<Status ProductVersion=\"Torvik\" StartTime=\""));
    EXPECT_TRUE(reply.Contains(L"<StatusInfo>Running</StatusInfo>"));
    EXPECT_EQ(reply.Count(L"<SupportedLocaleIDs>en-us</SupportedLocaleIDs>"), 1u);
    EXPECT_EQ(reply.Count(L"<SupportedInterfaceVersions>XML_DA_Version_1_0<"), 1u);
    EXPECT_FALSE(reply.Contains(L"<Errors"));
    // A request it cannot read still gets the full status.
    EXPECT_TRUE(Reply(service.GetStatus(L"garbage")).Contains(L"<StatusInfo>Running"));
}

TEST_F(XmlDaReadWriteTest, ReadAnswersFoundAndUnknownItemsInRequestOrder) {
    // The flag is written "TRUE" in capitals and still has to bring the error text, so its case
    // does not matter. The five items mix found, unknown and repeated names, and two of them have
    // no ClientItemHandle, which must then be absent from their results.
    const Reply reply(service.Read(ReadRequest(
        L"ClientRequestHandle=\"r1\" ReturnErrorText=\"TRUE\"",
        L"<Items ItemName=\"tank.LEVEL\" ClientItemHandle=\"1\"/><Items ItemName=\"nope\" "
        L"ClientItemHandle=\"2\"/><Items ItemName=\"Counter\"/><Items ItemName=\"gone\"/>"
        L"<Items ItemName=\"Counter\"/>")));
    ASSERT_TRUE(reply.Parsed());
    EXPECT_TRUE(reply.Contains(L"ClientRequestHandle=\"r1\""));
    // Found by name ignoring case; no ItemName without ReturnItemName, no Timestamp either.
    EXPECT_TRUE(
        reply.Contains(L"<Items ClientItemHandle=\"1\" ValueTypeQualifier=\"VT_R4\">\r\n"
                       L"<Value xsi:type=\"xsd:float\">1.5</Value>\r\n"
                       L"<Quality QualityField=\"good\"/>"));
    // Unknown items always carry their name; two of them share one error entry.
    EXPECT_TRUE(reply.Contains(
        L"<Items ClientItemHandle=\"2\" ResultID=\"E_UNKNOWNITEMNAME\" ItemName=\"nope\"/>"));
    EXPECT_TRUE(reply.Contains(L"<Items ResultID=\"E_UNKNOWNITEMNAME\" ItemName=\"gone\"/>"));
    EXPECT_EQ(reply.Count(L"<Errors ID=\"E_UNKNOWNITEMNAME\">"), 1u);
    EXPECT_TRUE(reply.Contains(std::wstring(L"<Text>") + std::wstring(kErrorUnknownItemName.text)));
    // The same name twice gives two results; 0xC4 is good with a sub-status.
    EXPECT_EQ(
        reply.Count(L"<Value xsi:type=\"xsd:int\">7</Value>\r\n<Quality QualityField=\"good\"/>"),
        2u);
    // The trailing blank counts start tags that have an attribute and skips the closing tags. Each
    // result here has one: found items a ValueTypeQualifier, unknown ones a ResultID.
    EXPECT_EQ(reply.Count(L"<Items "), 5u);
}

TEST_F(XmlDaReadWriteTest, ReadNamesAndTimesOnlyWhenAskedAndErrorTextsOnlyForTrue) {
    const Reply reply(service.Read(
        ReadRequest(L"ReturnItemName=\"true\" ReturnItemTime=\"true\" ReturnErrorText=\"1\"",
                    L"<Items ItemName=\"label\"/><Items ItemName=\"nope\"/>")));
    // Level's time is looked for in the result of Label, so this check rests on both items having
    // been given the same timestamp text when the fixture was built.
    const std::wstring time = app::TimestampText(level->Timestamp(), true);
    EXPECT_TRUE(reply.Contains(L"<Items Timestamp=\"" + time +
                               L"\" ValueTypeQualifier=\"VT_BSTR\" ItemName=\"label\">"));
    EXPECT_TRUE(reply.Contains(L"<Quality QualityField=\"uncertain\"/>"));
    EXPECT_TRUE(reply.Contains(L"<Errors ID=\"E_UNKNOWNITEMNAME\"/>"));  // "1" is not true
}

TEST_F(XmlDaReadWriteTest, ReadTypesOfValuelessArrayAndNativeItemsInEachArrayForm) {
    // The bound means three elements with the lowest index 0. SafeArrayCreate zeroes the elements,
    // so setting the middle one gives 0, 0.1, 0, the entries both array rows expect.
    com::SAFEARRAYBOUND bound{3, 0};
    com::SAFEARRAY* array = com::SafeArrayCreate(com::VT_R4, 1, &bound);
    ASSERT_NE(array, nullptr);
    static_cast<float*>(array->pvData)[1] = 0.1f;
    project.AddItem(group, L"Profile", com::Variant::FromArray(array));
    project.AddItem(group, L"When", com::Variant::FromDate(45000.5));
    const std::wstring request = ReadRequest(
        L"", L"<Items ItemName=\"Fresh\"/><Items ItemName=\"Profile\"/><Items ItemName=\"When\"/>");
    // It reads the same document as the fixture's service and differs from it in the array form,
    // so a difference between their replies comes from that setting. It has no writer because it
    // is used for reads alone.
    CVXmlDaService bracketService{
        {.document = &project.document, .clock = &clock, .arrayForm = ArrayForm::kBracketText}};
    struct Row {
        const char* why;
        CVXmlDaService& service;
        std::wstring_view expected;
    };
    // Each row is searched for in the whole reply to one three-item request, so its text has to
    // fit one item and no other: VT_I2 marks Fresh, the array texts mark Profile, and the Native
    // qualifier marks When.
    const Row rows[] = {
        // No value yet: no Value element, the configured type's qualifier, the item's quality.
        {"valueless", service,
         L"<Items ValueTypeQualifier=\"VT_I2\">\r\n<Quality QualityField=\"badOutOfService\"/>"},
        {"valueless, bracket form", bracketService,
         L"<Items ValueTypeQualifier=\"VT_I2\">\r\n<Quality QualityField=\"badOutOfService\"/>"},
        {"array as the schema's type", service,
         L"<Items>\r\n<Value xsi:type=\"ArrayOfFloat\">\r\n<float>0</float>\r\n"
         L"<float>0.1</float>\r\n<float>0</float>\r\n</Value>"},
        {"array as bracket text", bracketService,
         L"<Items ValueTypeQualifier=\"VT_R4 | VT_ARRAY\">\r\n<Value "
         L"xsi:type=\"xsd:float\">[ 0, 0.1, 0 ]</Value>"},
        // A type without a text has nothing to send.
        {"native", service,
         L"<Items ValueTypeQualifier=\"Native\">\r\n<Quality QualityField=\"good\"/>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.why);
        const Reply reply(row.service.Read(request));
        EXPECT_TRUE(reply.Contains(row.expected)) << testing::Narrow(reply.Text());
        // The search is case-sensitive, so it would not match the result id E_UNKNOWNITEMNAME. It
        // rules out a type or quality name spelled "Unknown".
        EXPECT_FALSE(reply.Contains(L"Unknown"));
    }
}

// A client polls one request text again and again; each answer must follow the project as
// it stands, whatever changed between two polls.
TEST_F(XmlDaReadWriteTest, RepeatedReadFollowsEveryChangeOfTheProject) {
    const std::wstring request =
        ReadRequest(L"ReturnItemName=\"true\"",
                    L"<Items ItemName=\"Counter\"/><Items ItemName=\"Tank.Level\"/>"
                    L"<Items ItemName=\"Later\"/><Items ItemName=\"Other.Pump\"/>");
    // The fragment runs from the name attribute across the line break into the value, which ties
    // the value to its item. It relies on ItemName being the last attribute and on the value being
    // an xsd:int.
    const auto found = [](std::wstring_view name, std::wstring_view value) {
        return L"ItemName=\"" + std::wstring(name) + L"\">\r\n<Value xsi:type=\"xsd:int\">" +
               std::wstring(value) + L"</Value>";
    };
    const auto unknown = [](std::wstring_view name) {
        return L"<Items ResultID=\"E_UNKNOWNITEMNAME\" ItemName=\"" + std::wstring(name) + L"\"/>";
    };
    // This group gives the later steps a way to the server object. `pump` and `namesake` are set
    // by one step and used by a following one, so those steps cannot be reordered or run alone.
    app::CVGroup* other = project.AddGroup(L"Other");
    app::CVItem* pump = nullptr;
    app::CVItem* namesake = nullptr;
    struct Step {
        const char* what;
        std::function<void()> change;
        std::vector<std::wstring> expected;
    };
    // The steps build on each other, since the project is not reset between them. Counter becomes
    // 8 in the second step, so it must read 8 again after it is renamed away and back, then 9
    // while the namesake is ahead of it, and 8 once that is destroyed.
    const Step steps[] = {
        {"as built", [] {}, {found(L"Counter", L"7"), unknown(L"Later"), unknown(L"Other.Pump")}},
        {"a value changed",
         [&] { EXPECT_EQ(count->UpdateValue(com::Variant(std::int32_t{8}), 0xC0), 0); },
         {found(L"Counter", L"8")}},
        {"an item added",
         [&] { project.AddItem(group, L"Later", com::Variant(std::int32_t{1})); },
         {found(L"Later", L"1")}},
        {"an item removed", [&] { group->DestroyItem(level); }, {unknown(L"Tank.Level")}},
        {"an item renamed away", [&] { count->SetItemID(L"Count2"); }, {unknown(L"Counter")}},
        {"an item renamed to a requested name",
         [&] { count->SetItemID(L"Counter"); },
         {found(L"Counter", L"8")}},
        {"a namesake linked ahead of it",
         [&] { namesake = project.AddItem(group, L"COUNTER", com::Variant(std::int32_t{9})); },
         {found(L"Counter", L"9")}},
        {"the namesake removed", [&] { group->DestroyItem(namesake); }, {found(L"Counter", L"8")}},
        {"a group linked with its items",
         [&] {
             // The group is filled while it is still apart from the server, so LinkGroup brings in
             // group and item with a single call. No link of an item into an already linked group
             // takes place that could announce the new name.
             auto* pumps = new app::CVGroup(other->Server());
             pump = new app::CVItem(pumps);
             pump->SetItemID(L"Other.Pump");
             pump->SetAdded(true);
             EXPECT_EQ(pump->UpdateValue(com::Variant(std::int32_t{3}), 0xC0), 0);
             pumps->LinkItem(pump);
             other->Server()->LinkGroup(pumps);
         },
         {found(L"Other.Pump", L"3")}},
        {"that group destroyed",
         [&] { pump->Group()->Server()->DestroyGroup(pump->Group()); },
         {unknown(L"Other.Pump"), found(L"Later", L"1")}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        // The same service and the same text are used in each step. A result kept from an earlier
        // step would show up here.
        const std::wstring reply = service.Read(request);
        for (const std::wstring& part : step.expected) {
            EXPECT_NE(reply.find(part), std::wstring::npos) << testing::Narrow(part);
        }
        // The same text read afresh, by a service that never saw it, answers alike but for
        // the reply times, which the fake clock holds still.
        CVXmlDaService fresh{{.document = &project.document, .clock = &clock}};
        // The listed fragments name just what a step is about; comparing whole replies also
        // catches a stale result for one of the other requested items.
        EXPECT_EQ(reply, fresh.Read(request));
    }
}

// Between two polls of one request, one thing an item result is written from changes; the
// second answer is the one a service that never saw the request gives, and a third poll,
// with nothing changed, repeats it.
TEST_F(XmlDaReadWriteTest, RepeatedReadFollowsEachInputOfAnItemResult) {
    // Counter is asked for twice with different handles, so two results share an item but not
    // their text. Profile is added before the first read, while "nope" stays unknown until the
    // last step adds it.
    const std::wstring request = ReadRequest(
        L"ReturnItemName=\"true\" ReturnItemTime=\"true\" ReturnErrorText=\"true\"",
        L"<Items ItemName=\"Counter\" ClientItemHandle=\"c1\"/><Items ItemName=\"Tank.Level\"/>"
        L"<Items ItemName=\"Label\"/><Items ItemName=\"Fresh\"/><Items ItemName=\"Profile\"/>"
        L"<Items ItemName=\"Counter\" ClientItemHandle=\"c2\"/><Items ItemName=\"nope\"/>");
    // A FILETIME is a low and a high half counting units of 100 nanoseconds, so 10000000 of them
    // are one second. Adding that to 0x5A2C1000 still fits the low half, and the high half can
    // stay the same.
    constexpr com::FILETIME kTime{0x5A2C1000, 0x01DA6F00};
    constexpr com::FILETIME kNextTick{0x5A2C1001, 0x01DA6F00};  // the same text to the second
    constexpr com::FILETIME kLaterTime{0x5A2C1000 + 10000000, 0x01DA6F00};
    // Without a time the two-argument UpdateValue is called instead, which is how the step "a
    // timestamp gone" takes away the time set before it. A result other than 0 means the update
    // was refused and is reported as a failure.
    const auto update = [](app::CVItem* item, const com::Variant& value, com::WORD quality,
                           std::optional<com::FILETIME> time) {
        EXPECT_EQ(
            time ? item->UpdateValue(value, quality, *time) : item->UpdateValue(value, quality), 0);
    };
    // The elements are written straight into the array's data as floats, so the element type must
    // stay VT_R4 and the length must be that of the list.
    const auto floats = [](std::initializer_list<float> values) {
        com::SAFEARRAY* array = com::SafeArrayCreateVector(com::VT_R4, 0, values.size());
        EXPECT_NE(array, nullptr);
        std::copy(values.begin(), values.end(), static_cast<float*>(array->pvData));
        return com::Variant::FromArray(array);
    };
    app::CVItem* profile = project.AddItem(group, L"Profile", floats({1.0f, 2.0f}));
    // One character longer than kMaxReusedTextLength, so it lies just past the limit.
    const std::wstring longText(kMaxReusedTextLength + 1, L'x');
    struct Step {
        const char* what;
        std::function<void()> change;
        // Steps with false change something the reply leaves out, or nothing at all. They make
        // sure the reply stays the same, not just that it is right.
        bool shows = true;  // whether the reply shows the change
    };
    // Each step keeps what the earlier ones set and changes one more thing. The third, for
    // example, writes 8 with the same quality and time but as an unsigned value, so the bits are
    // equal and just the type goes from VT_I4 to VT_UI4. The configured type shows for Fresh,
    // which has no value, but not for Counter, whose value brings its own type.
    const Step steps[] = {
        {"nothing", [] {}, false},
        {"a value", [&] { update(count, com::Variant(std::int32_t{8}), 0xC4, kTime); }},
        {"a value's type, not its bits",
         [&] { update(count, com::Variant(std::uint32_t{8}), 0xC4, kTime); }},
        {"a quality", [&] { update(count, com::Variant(std::uint32_t{8}), 0x40, kTime); }},
        {"a timestamp by a tick",
         [&] { update(count, com::Variant(std::uint32_t{8}), 0x40, kNextTick); }, false},
        {"a timestamp", [&] { update(count, com::Variant(std::uint32_t{8}), 0x40, kLaterTime); }},
        {"a timestamp gone",
         [&] { update(count, com::Variant(std::uint32_t{8}), 0x40, std::nullopt); }},
        {"a timestamp back",
         [&] { update(count, com::Variant(std::uint32_t{8}), 0x40, kLaterTime); }},
        {"a float's value", [&] { update(level, com::Variant(-0.0f), 0xC0, kTime); }},
        {"a text of the same length", [&] { update(label, com::Variant(L"busy"), 0x40, kTime); }},
        {"a text with markup", [&] { update(label, com::Variant(L"<a&b>"), 0x40, kTime); }},
        {"a text too long to keep",
         [&] { update(label, com::Variant(std::wstring_view(longText)), 0x40, kTime); }},
        {"a long text, one character other",
         [&] {
             // Both texts have the same length and differ at index kMaxReusedTextLength, the very
             // last character. A comparison by length, or one that stops at the limit, would take
             // them for the same text.
             std::wstring other = longText;
             other.back() = L'y';
             update(label, com::Variant(std::wstring_view(other)), 0x40, kTime);
         }},
        {"a short text again", [&] { update(label, com::Variant(L"idle"), 0x40, kTime); }},
        {"the configured type of an item without a value", [&] { fresh->SetDataType(com::VT_R8); }},
        {"the configured type of an item with a value", [&] { count->SetDataType(com::VT_BSTR); },
         false},
        {"an item no longer accepted", [&] { label->SetAdded(false); }},
        {"an item accepted again", [&] { label->SetAdded(true); }},
        {"an item reset", [&] { count->Reset(); }},
        {"an array's element",
         [&] {
             update(profile, floats({1.0f, 3.0f}), 0xC0, kTime);
         }},
        {"an array to a scalar",
         [&] { update(profile, com::Variant(std::int32_t{2}), 0xC0, kTime); }},
        {"an item removed", [&] { group->DestroyItem(level); }},
        {"an item added under an unknown name",
         [&] { project.AddItem(group, L"nope", com::Variant(std::int32_t{1})); }},
    };
    // This first read lets the service see the request before anything changes, so that even the
    // first step is a repeated poll. It is also the reply the first step is compared with.
    std::wstring previous = service.Read(request);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change();
        const std::wstring reply = service.Read(request);
        CVXmlDaService freshService{{.document = &project.document, .clock = &clock}};
        EXPECT_EQ(reply, freshService.Read(request)) << testing::Narrow(reply);
        EXPECT_EQ(reply, service.Read(request));
        // Comparing with the reply before the step shows that the step had the effect it was
        // written for. Without this, a change that did nothing would pass the two checks above.
        EXPECT_EQ(reply != previous, step.shows);
        previous = reply;
    }
}

// Readers of one request on several threads while every item's value changes, one item after
// another: each reply lists every item once, in order, each with the value, quality and
// timestamp of one update.
TEST_F(XmlDaReadWriteTest, ReadsOfOneRequestOnSeveralThreadsWhileValuesChange) {
    constexpr int kItems = 20;
    constexpr int kUpdates = 1000;
    std::vector<app::CVItem*> items;
    std::wstring names;
    for (int i = 0; i < kItems; ++i) {
        const std::wstring name = L"Ramp" + std::to_wstring(i);
        items.push_back(project.AddItem(group, name, com::Variant(std::int32_t{0})));
        names +=
            L"<Items ItemName=\"" + name + L"\" ClientItemHandle=\"" + std::to_wstring(i) + L"\"/>";
    }
    // The updates and the expected texts both take their times from this function, so they agree
    // for any update number. The sum is done in unsigned 32-bit arithmetic, which wraps round, and
    // the high half stays fixed; the check therefore must not assume that times grow with the
    // update number.
    const auto timeOf = [](int update) {
        return com::FILETIME{0x5A2C1000u + static_cast<com::DWORD>(update) * 10000000u, 0x01DA6F00};
    };
    // AddItem was given neither a quality nor a time, so update 0 is written explicitly. From then
    // on each item matches `element(i, 0)`, which the first read relies on.
    for (app::CVItem* item : items) {
        EXPECT_EQ(item->UpdateValue(com::Variant(std::int32_t{0}), 0xC0, timeOf(0)), 0);
    }
    const std::wstring request =
        ReadRequest(L"ReturnItemName=\"true\" ReturnItemTime=\"true\"", names);
    // The "Items" element of item `i` after update `update`.
    const auto element = [&](int i, int update) {
        return L"<Items ClientItemHandle=\"" + std::to_wstring(i) + L"\" Timestamp=\"" +
               app::TimestampText(timeOf(update), true) +
               L"\" ValueTypeQualifier=\"VT_I4\" ItemName=\"Ramp" + std::to_wstring(i) +
               L"\">\r\n<Value xsi:type=\"xsd:int\">" + std::to_wstring(update) +
               L"</Value>\r\n<Quality QualityField=\"good\"/>\r\n" + L"</Items>\r\n";
    };
    // Whether every item's element in `reply` is the element of one of its updates.
    const auto wellFormed = [&](const std::wstring& reply) {
        std::size_t at = reply.find(L"<Items ");
        for (int i = 0; i < kItems; ++i) {
            const std::size_t value = reply.find(L"xsd:int\">", at);
            if (at == std::wstring::npos || value == std::wstring::npos) {
                return false;
            }
            // The search text `xsd:int">` has 9 characters, so the number starts 9 places after
            // the match. wcstol stops at the "<" that follows it.
            const int update = std::wcstol(reply.c_str() + value + 9, nullptr, 10);
            const std::wstring expected = element(i, update);
            if (reply.compare(at, expected.size(), expected) != 0) {
                return false;
            }
            // Moving on by exactly one element makes the next one start right behind it, so a
            // missing, doubled, extra or misplaced item makes the comparison fail.
            at += expected.size();
        }
        // After the last item the list must end at once; the closing tag and its line break are 14
        // characters.
        return reply.compare(at, 14, L"</RItemList>\r\n") == 0;
    };
    ASSERT_TRUE(wellFormed(service.Read(request))) << testing::Narrow(service.Read(request));
    // The readers just count what they see, and the main thread checks the counts after it has
    // joined them.
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::atomic<int> replies{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            while (!done.load()) {
                if (!wellFormed(service.Read(request))) {
                    ++wrong;
                }
                ++replies;
            }
        });
    }
    for (int update = 1; update <= kUpdates; ++update) {
        // The items are updated one by one, so a reader may get some with this update and others
        // with the one before. That is allowed, which is why each element is checked by itself and
        // not against its neighbours.
        for (app::CVItem* item : items) {
            EXPECT_EQ(item->UpdateValue(com::Variant(std::int32_t{update}), 0xC0, timeOf(update)),
                      0);
        }
        std::this_thread::yield();
    }
    // The flag ends the readers' loops. They have to be joined before the test returns, because
    // they hold references to its local variables.
    done = true;
    for (std::thread& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    // Guards the check above: with no reply read at all, the count of wrong ones would be 0 as
    // well.
    EXPECT_GT(replies.load(), 0);
    // Once the values rest, every reply carries the last update.
    const std::wstring last = service.Read(request);
    EXPECT_TRUE(wellFormed(last));
    // The check before accepts any update as long as the item is consistent. This one pins the
    // last item to update 1000.
    EXPECT_NE(last.find(element(kItems - 1, kUpdates)), std::wstring::npos);
}

// More distinct requests than any cache keeps, each read twice in turn: every answer stays
// the answer of its own request.
TEST_F(XmlDaReadWriteTest, ManyDistinctRepeatedReadsEachGetTheirOwnAnswer) {
    // The second round sends the same 40 texts again, after the others have had the chance to push
    // them out of whatever is kept between reads.
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 40; ++i) {
            const std::wstring handle = L"h" + std::to_wstring(i);
            const std::wstring reply = service.Read(
                ReadRequest(L"ClientRequestHandle=\"" + handle + L"\"",
                            L"<Items ItemName=\"Counter\" ClientItemHandle=\"" + handle + L"\"/>"));
            // The closing quote belongs to the search, otherwise "h1" would also be found in a
            // reply for "h10". The handle is looked for in the header and in the item, since both
            // have to come from this request.
            EXPECT_NE(reply.find(L"ClientRequestHandle=\"" + handle + L"\""), std::wstring::npos);
            EXPECT_NE(reply.find(L"<Items ClientItemHandle=\"" + handle + L"\" "),
                      std::wstring::npos);
        }
        // Requests so long that no two are kept at once.
        for (const wchar_t* handle : {L"long1", L"long2"}) {
            // The two texts have the same length and differ in one character after 600000 equal
            // ones. Telling them apart by length or by their beginning would give one the answer
            // of the other.
            const std::wstring reply = service.Read(Envelope(
                L"<Read Padding=\"" + std::wstring(600000, L'x') + L"\"><ItemList><Items " +
                L"ItemName=\"Counter\" ClientItemHandle=\"" + handle + L"\"/></ItemList></Read>"));
            EXPECT_NE(reply.find(L"<Items ClientItemHandle=\"" + std::wstring(handle) + L"\" "),
                      std::wstring::npos);
        }
    }
}

// Reads run on several threads at once while items come and go; every reply holds the
// steady item and either the value or the error of the one that comes and goes.
TEST_F(XmlDaReadWriteTest, ReadsOnSeveralThreadsWhileItemsComeAndGo) {
    const std::wstring request =
        ReadRequest(L"", L"<Items ItemName=\"Counter\"/><Items ItemName=\"Blink\"/>");
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            while (!done.load()) {
                const std::wstring reply = service.Read(request);
                const bool steady = reply.find(L">7</Value>") != std::wstring::npos;
                const bool blink = reply.find(L">5</Value>") != std::wstring::npos;
                const bool gone = reply.find(L"E_UNKNOWNITEMNAME") != std::wstring::npos;
                // Blink must be there with its value or be reported as unknown. If both are true
                // or both are false the two flags are equal, so one comparison catches a mixed
                // result as well as a missing one.
                if (!steady || blink == gone) {
                    ++wrong;
                }
            }
        });
    }
    for (int i = 0; i < 2000; ++i) {
        // Made whole before it is linked, so that no reader meets it without its value.
        auto* blink = new app::CVItem(group);
        blink->SetItemID(L"Blink");
        blink->SetAdded(true);
        EXPECT_EQ(blink->UpdateValue(com::Variant(std::int32_t{5}), 0xC0), 0);
        // From this call on the readers can find the item, so name, accepted state and value are
        // all set before it.
        group->LinkItem(blink);
        std::this_thread::yield();
        group->DestroyItem(blink);
    }
    done = true;
    for (std::thread& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

TEST_F(XmlDaReadWriteTest, MalformedReadGivesHeaderAndEmptyList) {
    // One request is empty, the other uses the prefix x without declaring a namespace for it. Both
    // must still give a well-formed reply, with the header and no items.
    for (const std::wstring& request :
         {std::wstring(), std::wstring(L"<x:Envelope><x:Body><Read/></x:Body></x:Envelope>")}) {
        const Reply reply(service.Read(request));
        ASSERT_TRUE(reply.Parsed());
        EXPECT_TRUE(reply.Contains(L"<ReadResult RcvTime="));
        EXPECT_TRUE(reply.Contains(L"<RItemList/>") || reply.Contains(L"<RItemList></RItemList>"));
        // There is no blank after the name here, so an Items element without attributes would be
        // found too.
        EXPECT_FALSE(reply.Contains(L"<Items"));
    }
}

TEST_F(XmlDaReadWriteTest, WriteEchoesTheTextAndConvertsToTheItemTypeOnItsOwnThread) {
    // The four items cover a text for a number item under a differently cased name, a text for a
    // text item, an item that has a configured type but no value, and an unknown name.
    const Reply reply(service.Write(Envelope(
        L"<Write><Options ReturnItemName=\"true\"/><ItemList>"
        L"<Items ItemName=\"counter\" ClientItemHandle=\"c\"><Value xsi:type=\"xsd:string\">12.5"
        L"</Value></Items><Items ItemName=\"Label\"><Value>run now</Value></Items>"
        L"<Items ItemName=\"Fresh\"><Value>-3</Value></Items>"
        L"<Items ItemName=\"nope\"><Value>1</Value></Items></ItemList></Write>")));
    service.WaitForWrites();
    // The reply echoes the written text as a text and the quality before the write; it has no
    // type qualifier to give.
    EXPECT_TRUE(
        reply.Contains(L"<Items ClientItemHandle=\"c\" ItemName=\"counter\">\r\n<Value "
                       L"xsi:type=\"xsd:string\">12.5</Value>\r\n"
                       L"<Quality QualityField=\"good\"/>"));
    EXPECT_TRUE(reply.Contains(L"<Items ResultID=\"E_UNKNOWNITEMNAME\" ItemName=\"nope\"/>"));
    std::vector<testing::RecordingWriter::Write> writes = writer.Writes();
    ASSERT_EQ(writes.size(), 3u);  // unknown items start no write
    // The writes run on several threads and may be recorded in any order, so they are sorted by
    // item before they are checked by index.
    std::sort(writes.begin(), writes.end(),
              [](const auto& a, const auto& b) { return a.itemId < b.itemId; });
    EXPECT_EQ(writes[0].itemId, L"Counter");
    EXPECT_EQ(writes[0].type, com::VT_I4);  // the text became the current value's type
    // The text "12.5" becomes the integer 12. Cutting off the fraction and rounding a half to the
    // even number both give 12, so this value does not settle which of them applies.
    EXPECT_EQ(writes[0].value.lVal, 12);
    EXPECT_EQ(writes[1].itemId, L"Fresh");
    EXPECT_EQ(writes[1].type, com::VT_I2);  // no value yet: the configured type
    EXPECT_EQ(writes[1].value.iVal, -3);
    EXPECT_EQ(writes[2].type, com::VT_BSTR);
    EXPECT_EQ(writes[2].value.Text(), L"run now");  // exactly the text, nothing appended
    // The hub's own value changes only when the source server reports it back.
    EXPECT_EQ(count->ValueType(), com::VT_I4);
}

TEST_F(XmlDaReadWriteTest, WriteRepliesWithTheSourceServersAnswerForEachItem) {
    const struct {
        const wchar_t* itemName;
        com::HRESULT outcome;
        const wchar_t* resultId;  // null: no error
    } cases[] = {
        {L"Tank.Level", com::S_OK, nullptr},
        {L"Counter", com::OPC_E_BADRIGHTS, L"E_READONLY"},
        {L"Label", com::RPC_E_DISCONNECTED, L"E_SERVERSTATE"},
        {L"Fresh", com::OPC_E_BADTYPE, L"E_BADTYPE"},
    };
    std::wstring items;
    for (const auto& c : cases) {
        // The outcome must be planned before Write is called, because the reply is made from the
        // writer's answers.
        writer.Plan(c.itemName, c.outcome);
        items += L"<Items ItemName=\"" + std::wstring(c.itemName) + L"\"><Value>1</Value></Items>";
    }
    const Reply reply(service.Write(
        Envelope(L"<Write><Options ReturnErrorText=\"true\" ReturnItemName=\"true\"/><ItemList>" +
                 items + L"</ItemList></Write>")));
    ASSERT_TRUE(reply.Parsed());
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.itemName, c.itemName + std::wcslen(c.itemName)));
        // Used for both outcomes: an item without an error has its value right after the name,
        // while for a failed one the ResultID stands in front of the name.
        const std::wstring failed = L"ItemName=\"" + std::wstring(c.itemName) + L"\"";
        if (c.resultId == nullptr) {
            EXPECT_TRUE(reply.Contains(failed + L">\r\n<Value xsi:type=\"xsd:string\">1</Value>"))
                << reply.Text();
        } else {
            EXPECT_TRUE(
                reply.Contains(L"ResultID=\"" + std::wstring(c.resultId) + L"\" " + failed));
            EXPECT_TRUE(reply.Contains(L"<Errors ID=\"" + std::wstring(c.resultId) + L"\">"));
        }
    }
    // A refused write counts as well, since the writer was called for it. No wait is needed,
    // because the reply already holds an answer for each of the four items.
    EXPECT_EQ(writer.Writes().size(), 4u);
}

TEST_F(XmlDaReadWriteTest, WriteThatIsNotAnsweredInTimeRepliesTimedOut) {
    // The timeout has to be long enough for Label to be answered on a busy machine. Counter is
    // stalled until Release, so it runs out however long the timeout is.
    CVXmlDaService impatient{{.document = &project.document,
                              .clock = &clock,
                              .writer = &writer,
                              .writeTimeout = std::chrono::milliseconds(1000)}};
    writer.Stall(L"Counter");
    const Reply reply(impatient.Write(
        Envelope(L"<Write><ItemList><Items ItemName=\"Counter\"><Value>1</Value></Items>"
                 L"<Items ItemName=\"Label\"><Value>x</Value></Items></ItemList></Write>")));
    // Release has to come after Write has returned, or Counter could be answered in time, and
    // before WaitForWrites, which would otherwise wait for a write that cannot end.
    writer.Release();
    impatient.WaitForWrites();
    EXPECT_TRUE(reply.Contains(L"ResultID=\"E_TIMEDOUT\" ItemName=\"Counter\""));
    EXPECT_FALSE(reply.Contains(L"ItemName=\"Label\""));  // answered: no error, no name
}

TEST_F(XmlDaReadWriteTest, AnItemRemovedDuringItsUnansweredWriteLastsUntilTheWriteEnds) {
    // With one millisecond Write gives up almost at once, leaving its write thread stalled on
    // Counter while the test goes on to remove the item.
    CVXmlDaService impatient{{.document = &project.document,
                              .clock = &clock,
                              .writer = &writer,
                              .writeTimeout = std::chrono::milliseconds(1)}};
    writer.Stall(L"Counter");
    (void)impatient.Write(
        Envelope(L"<Write><ItemList><Items "
                 L"ItemName=\"Counter\"><Value>1</Value></Items></ItemList></Write>"));
    ASSERT_TRUE(writer.WaitForStalledWrite());  // the write thread holds the item now

    // DestroyItem is expected to block until the write ends, so it runs on a thread of its own;
    // called here directly it would keep the test from reaching Release.
    auto removed = std::async(std::launch::async, [this] { group->DestroyItem(count); });
    // A timeout is the result wanted: the removal is still waiting. A slow machine only makes that
    // more likely, so it cannot fail this check.
    EXPECT_EQ(removed.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    // The removal waits for the write and the write waits for this call, so calling
    // `removed.get()` first would block for good.
    writer.Release();
    removed.get();
    impatient.WaitForWrites();
    ASSERT_EQ(writer.Writes().size(), 1u);
    EXPECT_EQ(writer.Writes()[0].itemId, L"Counter");
}

TEST_F(XmlDaReadWriteTest, WriteOfTextThatDoesNotConvertGoesAsText) {
    (void)service.Write(
        Envelope(L"<Write><ItemList><Items ItemName=\"Tank.Level\"><Value>high</Value></Items>"
                 L"</ItemList></Write>"));
    service.WaitForWrites();
    const auto writes = writer.Writes();
    ASSERT_EQ(writes.size(), 1u);
    // The item is a VT_R4 and "high" is no number, so the text goes out unchanged for the source
    // server to judge. Array values are treated differently: a bad entry fails the item and
    // nothing is written.
    EXPECT_EQ(writes[0].type, com::VT_BSTR);
    EXPECT_EQ(writes[0].value.Text(), L"high");
}

// The texts of an array's entries, converted as the write conversions convert them.
std::vector<std::wstring> EntryTexts(const com::VARIANT& value) {
    // ChangeType converts in place, so it works on a copy and leaves the recorded value as the
    // writer got it.
    com::Variant texts(value);
    if (texts.ChangeType(com::VT_ARRAY | com::VT_BSTR) != com::S_OK) {
        // On a failed conversion this text takes the place of the entries. It matches none of the
        // expected lists, not even the empty one, and says in the failure message what went wrong.
        return {L"(no array of texts)"};
    }
    std::vector<std::wstring> entries;
    const auto* data = static_cast<const com::BSTR*>(texts.parray->pvData);
    for (std::size_t i = 0; i < com::SafeArrayElementCount(texts.parray); ++i) {
        // A null BSTR stands for the empty string, and building a std::wstring from a null pointer
        // is not allowed.
        entries.emplace_back(data[i] != nullptr ? data[i] : L"");
    }
    return entries;
}

// `value` is a whole Value element, put in unescaped. ReturnItemName is not asked for, so an
// ItemName in the reply belongs to an item with an error.
std::wstring WriteOf(std::wstring_view itemName, std::wstring_view value) {
    return Envelope(L"<Write><Options ReturnErrorText=\"true\"/><ItemList><Items ItemName=\"" +
                    std::wstring(itemName) + L"\">" + std::wstring(value) +
                    L"</Items></ItemList></Write>");
}

// Each array type of the schema the hub has a value type for arrives at the writer as an
// array of that type (an item without a type of its own takes it as it is), and the reply
// echoes the entries as they came.
TEST_F(XmlDaReadWriteTest, WriteOfEachSchemaArrayTypeReachesTheWriterAsAnArray) {
    // The empty variant gives the item no type to convert to, so the element type that arrives at
    // the writer comes from the request alone.
    project.AddItem(group, L"Native", com::Variant());
    const struct {
        const char* what;
        std::wstring_view value;
        com::VARTYPE type;  // the element type the writer gets
        // These are the texts of the converted entries and not of the request: "+1" comes back as
        // "1", "1e20" as "1E+20", and true as "-1", the value of a true VT_BOOL. In the base64
        // case "AQL/" decodes to 1, 2, 255 and "AA==" to 0, with the blank between them skipped.
        std::vector<std::wstring> entries;
    } cases[] = {
        {"bytes",
         L"<Value xsi:type=\"ArrayOfByte\"><byte>-5</byte><byte>127</byte></Value>",
         com::VT_I1,
         {L"-5", L"127"}},
        {"shorts",
         L"<Value xsi:type=\"ArrayOfShort\"><short> -300 </short></Value>",
         com::VT_I2,
         {L"-300"}},
        {"unsigned shorts",
         L"<Value xsi:type=\"ArrayOfUnsignedShort\"><unsignedShort>65535</unsignedShort></Value>",
         com::VT_UI2,
         {L"65535"}},
        {"ints",
         L"<Value xsi:type=\"ArrayOfInt\"><int>-70000</int><int>+1</int></Value>",
         com::VT_I4,
         {L"-70000", L"1"}},
        {"unsigned ints",
         L"<Value xsi:type=\"ArrayOfUnsignedInt\"><unsignedInt>4000000000</unsignedInt></Value>",
         com::VT_UI4,
         {L"4000000000"}},
        {"longs",
         L"<Value xsi:type=\"ArrayOfLong\"><long>-9000000000</long></Value>",
         com::VT_I8,
         {L"-9000000000"}},
        {"unsigned longs",
         L"<Value xsi:type=\"ArrayOfUnsignedLong\"><unsignedLong>18000000000000000000"
         L"</unsignedLong></Value>",
         com::VT_UI8,
         {L"18000000000000000000"}},
        {"floats",
         L"<Value xsi:type=\"ArrayOfFloat\"><float>0.5</float><float>1e20</float></Value>",
         com::VT_R4,
         {L"0.5", L"1E+20"}},
        {"doubles",
         L"<Value xsi:type=\"ArrayOfDouble\"><double>1.25</double><double>-2</double>"
         L"</Value>",
         com::VT_R8,
         {L"1.25", L"-2"}},
        {"booleans",
         L"<Value xsi:type=\"ArrayOfBoolean\"><boolean>true</boolean><boolean>0</boolean></Value>",
         com::VT_BOOL,
         {L"-1", L"0"}},
        {"strings",
         L"<Value xsi:type=\"ArrayOfString\"><string> a &amp; b </string><string/>"
         L"</Value>",
         com::VT_BSTR,
         {L" a & b ", L""}},
        {"decimals",
         L"<Value xsi:type=\"ArrayOfDecimal\"><decimal>1.50</decimal></Value>",
         com::VT_R8,
         {L"1.5"}},
        {"no entries", L"<Value xsi:type=\"ArrayOfInt\"/>", com::VT_I4, {}},
        {"bytes as base64",
         L"<Value xsi:type=\"xsd:base64Binary\">AQL/ AA==</Value>",
         com::VT_UI1,
         {L"1", L"2", L"255", L"0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the record of the case before, so that the count of one write below belongs to
        // this case.
        writer.Reset();
        const Reply reply(service.Write(WriteOf(L"Native", c.value)));
        service.WaitForWrites();
        EXPECT_FALSE(reply.Contains(L"ResultID=")) << testing::Narrow(reply.Text());
        const auto writes = writer.Writes();
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0].type, com::VT_ARRAY | c.type);
        EXPECT_EQ(EntryTexts(writes[0].value), c.entries);
    }
    // The reply echoes what was written in the type it came as.
    const Reply reply(service.Write(
        WriteOf(L"Native", L"<Value xsi:type=\"ArrayOfInt\"><int>1</int><int>2</int></Value>")));
    EXPECT_TRUE(
        reply.Contains(L"<Value xsi:type=\"ArrayOfInt\">\r\n<int>1</int>\r\n<int>2</int>"
                       L"\r\n</Value>\r\n<Quality"))
        << testing::Narrow(reply.Text());
}

// Names are matched by their namespaces, whatever prefixes the client chose.
TEST_F(XmlDaReadWriteTest, WriteOfAnArrayWithPrefixesOfTheClientsChoice) {
    project.AddItem(group, L"Native", com::Variant());
    // The prefix d also stands inside an attribute value, in the type name "d:ArrayOfDouble", so
    // resolving the prefixes of element and attribute names alone would not be enough.
    const std::wstring request =
        L"<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        L"xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\" "
        L"xmlns:d=\"http://opcfoundation.org/webservices/XMLDA/1.0/\"><e:Body><d:Write><d:ItemList>"
        L"<d:Items ItemName=\"Native\"><d:Value i:type=\"d:ArrayOfDouble\"><d:double>INF</d:double>"
        L"<d:double>NaN</d:double></d:Value></d:Items></d:ItemList></d:Write></e:Body></"
        L"e:Envelope>";
    (void)service.Write(NormalizeRequestText(testing::Narrow(request)));
    service.WaitForWrites();
    const auto writes = writer.Writes();
    ASSERT_EQ(writes.size(), 1u);
    // The type is asserted first because the next line reads the array's data as doubles, which is
    // valid for VT_R8 elements alone.
    ASSERT_EQ(writes[0].type, com::VT_ARRAY | com::VT_R8);
    const auto* entries = static_cast<const double*>(writes[0].value.parray->pvData);
    EXPECT_TRUE(std::isinf(entries[0]) && entries[0] > 0);
    // NaN is not equal to itself, so the entry is tested with isnan and not compared with an
    // expected value.
    EXPECT_TRUE(std::isnan(entries[1]));
}

TEST_F(XmlDaReadWriteTest, WriteOfABadArrayFailsThatItemAndWritesNothing) {
    const struct {
        const char* what;
        std::wstring_view value;
        std::wstring_view resultId;
    } cases[] = {
        {"an entry that is no number", L"<Value xsi:type=\"ArrayOfInt\"><int>x</int></Value>",
         L"E_BADTYPE"},
        // The schema's integers have no fraction.
        {"a fraction", L"<Value xsi:type=\"ArrayOfInt\"><int>1.5</int></Value>", L"E_BADTYPE"},
        {"out of the element type's range",
         L"<Value xsi:type=\"ArrayOfShort\"><short>40000</short></Value>", L"E_RANGE"},
        {"entries of another type's name",
         L"<Value xsi:type=\"ArrayOfInt\"><double>1</double></Value>", L"E_BADTYPE"},
        {"entries of two names",
         L"<Value xsi:type=\"ArrayOfInt\"><int>1</int><short>1</short></Value>", L"E_BADTYPE"},
        {"a nested array", L"<Value xsi:type=\"ArrayOfInt\"><int><int>1</int></int></Value>",
         L"E_BADTYPE"},
        // No value type of the hub holds dates or values of any type.
        {"dates",
         L"<Value xsi:type=\"ArrayOfDateTime\"><dateTime>2024-01-01T00:00:00Z</dateTime>"
         L"</Value>",
         L"E_BADTYPE"},
        {"an unknown array type", L"<Value xsi:type=\"ArrayOfThings\"><thing>1</thing></Value>",
         L"E_BADTYPE"},
        {"elements under a scalar type", L"<Value xsi:type=\"xsd:int\"><int>1</int></Value>",
         L"E_BADTYPE"},
        {"base64 with a stray padding", L"<Value xsi:type=\"xsd:base64Binary\">A===</Value>",
         L"E_BADTYPE"},
        {"base64 with a character outside it", L"<Value xsi:type=\"xsd:base64Binary\">AQ*=</Value>",
         L"E_BADTYPE"},
        // One entry more than a request may have items.
        {"too many entries",
         L"<Value xsi:type=\"ArrayOfInt\"><int>1</int><int>2</int><int>3</int></Value>",
         L"E_OUTOFMEMORY"},
        {"too many bytes", L"<Value xsi:type=\"xsd:base64Binary\">AQID</Value>", L"E_OUTOFMEMORY"},
    };
    // The limit on items also bounds the entries of one array. With 2 allowed, the three ints are
    // refused, and so is "AQID", which decodes to the three bytes 1, 2 and 3.
    CVXmlDaService limited{{.document = &project.document,
                            .clock = &clock,
                            .writer = &writer,
                            .requestLimits = {.maxItemsPerRequest = 2}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Reply reply(limited.Write(WriteOf(L"Counter", c.value)));
        limited.WaitForWrites();
        ASSERT_TRUE(reply.Parsed());
        // The name is in the result although the request did not ask for names, as for other items
        // with an error, and the element is closed at once because no value is echoed.
        EXPECT_TRUE(reply.Contains(L"<Items ResultID=\"" + std::wstring(c.resultId) +
                                   L"\" ItemName=\"Counter\"/>"))
            << testing::Narrow(reply.Text());
        EXPECT_TRUE(reply.Contains(L"<Errors ID=\"" + std::wstring(c.resultId) + L"\">"));
    }
    // The writer is not reset between the cases, so one look at the end covers all of them.
    EXPECT_TRUE(writer.Writes().empty());
}

// An array goes to an array item converted to its element type; bracket text is written over
// the elements of the item's array, the others kept.
TEST_F(XmlDaReadWriteTest, WriteToAnArrayItemConvertsSchemaArraysAndBracketText) {
    // The new array holds three zeros. The last of them shows up again in the result of the
    // bracket write.
    com::SAFEARRAY* array = com::SafeArrayCreateVector(com::VT_R4, 0, 3);
    ASSERT_NE(array, nullptr);
    project.AddItem(group, L"Profile", com::Variant::FromArray(array));
    CVXmlDaService bracketService{{.document = &project.document,
                                   .clock = &clock,
                                   .writer = &writer,
                                   .arrayForm = ArrayForm::kBracketText}};
    (void)service.Write(
        WriteOf(L"Profile", L"<Value xsi:type=\"ArrayOfInt\"><int>4</int><int>5</int></Value>"));
    // Both services share one writer. Waiting here puts the first write on record before the
    // second starts, which fixes the order of `writes`.
    service.WaitForWrites();
    (void)bracketService.Write(WriteOf(L"Profile", L"<Value>[ 1.5, 2 ]</Value>"));
    bracketService.WaitForWrites();
    const auto writes = writer.Writes();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].type, com::VT_ARRAY | com::VT_R4);
    // The schema array replaces the whole value, so two entries arrive and not three, converted
    // from int to the item's VT_R4.
    EXPECT_EQ(EntryTexts(writes[0].value), (std::vector<std::wstring>{L"4", L"5"}));
    EXPECT_EQ(writes[1].type, com::VT_ARRAY | com::VT_R4);
    // The text "[ 1.5, 2 ]" covers the first two elements and the third keeps its 0. The base is
    // the item's own array, still three long, because the write before went to the writer and did
    // not change the item.
    EXPECT_EQ(EntryTexts(writes[1].value), (std::vector<std::wstring>{L"1.5", L"2", L"0"}));
}

TEST_F(XmlDaReadWriteTest, ManyWritesInOneRequestAllReachTheWriter) {
    // More writes than there can be write threads, so threads have to take further writes after
    // their first. The one added to the multiple leaves a last round that is not full.
    constexpr int kWrites = 3 * static_cast<int>(kMaxWriteThreads) + 1;
    std::wstring items;
    for (int i = 0; i < kWrites; ++i) {
        // Each write goes to the same item with a different number, so the number tells the writes
        // apart afterwards.
        items += L"<Items ItemName=\"Counter\"><Value>" + std::to_wstring(i) + L"</Value></Items>";
    }
    (void)service.Write(Envelope(L"<Write><ItemList>" + items + L"</ItemList></Write>"));
    service.WaitForWrites();
    const auto writes = writer.Writes();
    ASSERT_EQ(writes.size(), static_cast<std::size_t>(kWrites));
    std::vector<int> values;
    for (const auto& write : writes) {
        // `lVal` is the member to read because Counter holds a VT_I4 and the texts are converted
        // to that type.
        values.push_back(write.value.lVal);
    }
    // The threads may finish in any order. Once sorted, the values must be 0, 1, 2 and so on,
    // which together with the count shows that no write was lost or made twice.
    std::sort(values.begin(), values.end());
    for (int i = 0; i < kWrites; ++i) {
        EXPECT_EQ(values[static_cast<std::size_t>(i)], i);
    }
}

}  // namespace
}  // namespace torvik::web::soap
