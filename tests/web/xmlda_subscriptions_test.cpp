// Subscribe, SubscriptionPolledRefresh and SubscriptionCancel: lifetimes, purge and change
// detection, with the clock moved by hand.
#include <gtest/gtest.h>

#include "platform/com/safearray.h"
#include "tests/web/xmlda_test_project.h"
#include "web/soap/subscriptions.h"

namespace torvik::web::soap {
namespace {

using testing::Envelope;
using testing::Reply;

// These tests send whole XML-DA request texts to the service and check the reply texts, over a
// project with one group and three items of different types. A Subscribe creates the state that
// later polls compare against, an item update changes the current value, and a poll reports the
// difference and takes it as the new basis. The order of steps inside a test therefore matters,
// and an extra poll would use up a change. Three tests skip the service and check the lifetime
// rule, the registry's counting and the value comparison directly, since the service tests build
// on them.
class XmlDaSubscriptionTest : public ::testing::Test {
protected:
    XmlDaSubscriptionTest() {
        group = project.AddGroup(L"G");
        a = project.AddItem(group, L"A", com::Variant(std::int32_t{1}));
        b = project.AddItem(group, L"B", com::Variant(2.5));
        c = project.AddItem(group, L"C", com::Variant(L"text"), 0x40);
    }

    // Subscribes to `names` and returns the handle text.
    std::wstring Subscribe(std::initializer_list<std::wstring_view> names,
                           std::wstring_view attributes = L"ReturnValuesOnReply=\"true\"") {
        std::wstring items;
        for (std::wstring_view name : names) {
            items += L"<Items ItemName=\"" + std::wstring(name) + L"\" ClientItemHandle=\"h" +
                     std::wstring(name) + L"\"/>";
        }
        // The list element is sent even when `names` is empty, which the test of unique handles
        // uses. Item names come back on this reply only; a poll has options of its own.
        const Reply reply(service.Subscribe(Envelope(L"<Subscribe " + std::wstring(attributes) +
                                                     L"><Options ReturnItemName=\"true\"/>"
                                                     L"<ItemList>" +
                                                     items + L"</ItemList></Subscribe>")));
        // Not an ASSERT, because gtest's fatal assertions work only in functions that return void.
        EXPECT_TRUE(reply.Parsed());
        return reply.ResponseAttribute(L"ServerSubHandle");
    }

    // Handles go out as text exactly as given, so a test can also send one that is no number. A
    // poll is not a neutral look: it refreshes the subscription's lifetime and marks what it
    // reports as reported.
    Reply Poll(std::initializer_list<std::wstring_view> handles, bool all = false) {
        std::wstring children = L"<Options ReturnErrorText=\"true\"/>";
        for (std::wstring_view handle : handles) {
            children += L"<ServerSubHandles>" + std::wstring(handle) + L"</ServerSubHandles>";
        }
        return Reply(service.SubscriptionPolledRefresh(
            Envelope(L"<SubscriptionPolledRefresh ReturnAllItems=\"" +
                     std::wstring(all ? L"true" : L"false") + L"\">" + children +
                     L"</SubscriptionPolledRefresh>")));
    }

    // A failing ASSERT here leaves only this helper, not the test that called it, so the test runs
    // on with the old value.
    void Update(app::CVItem* item, const com::VARIANT& value, com::WORD quality = 0xC0) {
        ASSERT_EQ(item->UpdateValue(value, quality), 0);
    }

    testing::TestProject project;
    system::FakeClock clock;
    // Declared after the project and the clock because it keeps pointers to both: members are
    // built in this order and destroyed in reverse.
    CVXmlDaService service{{.document = &project.document, .clock = &clock}};
    app::CVGroup* group = nullptr;
    app::CVItem* a = nullptr;
    app::CVItem* b = nullptr;
    app::CVItem* c = nullptr;
};

// XML-DA gives the ping rate in milliseconds; a client cannot keep a subscription forever.
TEST(XmlDaSubscriptionLifetime, IsThePingRateInMillisecondsBetween15SecondsAndTheLimit) {
    const com::DWORD limit = SubscriptionLimits{}.maxLifetimeMilliseconds;
    EXPECT_EQ(SubscriptionLifetime(10000, limit), 15000u);
    EXPECT_EQ(SubscriptionLifetime(0, limit), 15000u);
    // A negative rate has to be caught while still signed. Taken as an unsigned 32-bit number, -5
    // would be 4294967291 and would end at the upper limit instead of at 15000.
    EXPECT_EQ(SubscriptionLifetime(-5, limit), 15000u);
    EXPECT_EQ(SubscriptionLifetime(16000, limit), 16000u);
    EXPECT_EQ(SubscriptionLifetime(600000, limit), 600000u);
    EXPECT_EQ(SubscriptionLifetime(2147483647, limit), limit);
}

// The registry refuses what would pass a limit and counts freed room again.
TEST(XmlDaSubscriptionRegistry, RefusesPastItsLimitsAndFreesRoomOnRemoveAndPurge) {
    system::FakeClock clock;
    // Small limits that can each be hit alone: three subscriptions, four items in one, six items
    // in all. `Add` answers a refusal with 0, so 0 is never a valid handle.
    CVSubscriptionList registry(
        clock, {.maxSubscriptions = 3, .maxItemsPerSubscription = 4, .maxItemsInAll = 6});
    const auto withItems = [](std::size_t count, com::DWORD lifetime = 15000) {
        CVSubscription subscription;
        subscription.lifetime = lifetime;
        subscription.items.resize(count);
        return subscription;
    };
    EXPECT_EQ(registry.Add(withItems(5)), 0u);  // too large for one
    const std::uint32_t first = registry.Add(withItems(4));
    const std::uint32_t second = registry.Add(withItems(2, 60000));
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    // One item is within the limit for a single subscription and only two of three places are
    // used, but 4 + 2 already makes six items.
    EXPECT_EQ(registry.Add(withItems(1)), 0u);  // all items taken
    // A subscription without items adds nothing to the item total but still takes the third and
    // last place.
    EXPECT_NE(registry.Add(withItems(0)), 0u);
    EXPECT_EQ(registry.Add(withItems(0)), 0u);  // as many subscriptions as allowed
    EXPECT_EQ(registry.ItemCount(), 6u);

    // Gives back one place and two items, so the same size fits again and the total returns to 4 +
    // 0 + 2 = 6.
    registry.Remove(static_cast<std::int32_t>(second));
    EXPECT_NE(registry.Add(withItems(2, 60000)), 0u);

    // A lifetime counts as over once the elapsed time equals it: 15000 of 15000 lapses. That drops
    // the subscription of four items and the empty one, and leaves the one of 60000 with its two
    // items.
    clock.Advance(15000);  // only the short-lived ones lapse
    registry.Purge();
    EXPECT_EQ(registry.Size(), 1u);
    EXPECT_EQ(registry.ItemCount(), 2u);
    EXPECT_FALSE(registry.WithSubscription(static_cast<std::int32_t>(first), [](auto&) {}));
    // Four items fit only if the purge also took the lapsed items off the total: 2 + 4 = 6.
    EXPECT_NE(registry.Add(withItems(4)), 0u);
}

TEST(XmlDaValueComparison, SameTypeAndContentsOnlyAndArraysNever) {
    const com::Variant i4(std::int32_t{5});
    const com::Variant ui4(std::uint32_t{5});
    // Cleared before its fields are set by hand, so that the string it was made with is not lost
    // when the pointer is overwritten.
    com::Variant absentText(L"x");
    (void)absentText.Clear();
    absentText.vt = com::VT_BSTR;  // a text value without its string
    absentText.bstrVal = nullptr;
    com::Variant otherAbsent;
    otherAbsent.vt = com::VT_BSTR;
    EXPECT_TRUE(ValuesEqual(i4, com::Variant(std::int32_t{5})));
    EXPECT_FALSE(ValuesEqual(i4, ui4));  // types differ
    EXPECT_TRUE(ValuesEqual(com::Variant(), com::Variant()));
    EXPECT_TRUE(ValuesEqual(com::Variant(L"abc"), com::Variant(L"abc")));
    EXPECT_FALSE(ValuesEqual(com::Variant(L"abc"), com::Variant(L"abd")));
    // COM code commonly treats a null BSTR as an empty string. Here they differ, so an item going
    // from one to the other counts as changed.
    EXPECT_FALSE(ValuesEqual(com::Variant(L""), absentText));
    EXPECT_TRUE(ValuesEqual(absentText, otherAbsent));
    EXPECT_TRUE(ValuesEqual(com::Variant(true), com::Variant(true)));
    EXPECT_FALSE(ValuesEqual(com::Variant(1.5f), com::Variant(2.5f)));
    EXPECT_TRUE(ValuesEqual(com::Variant(std::int8_t{-1}), com::Variant(std::int8_t{-1})));
    com::SAFEARRAYBOUND bound{2, 0};
    const com::Variant array = com::Variant::FromArray(com::SafeArrayCreate(com::VT_I4, 1, &bound));
    // The very same object is compared with itself, so a shortcut for identical addresses would
    // break this. Polls rely on the answer to send arrays each time.
    EXPECT_FALSE(ValuesEqual(array, array));
    EXPECT_FALSE(ValuesEqual(com::Variant::FromError(1), com::Variant::FromError(1)));
}

TEST_F(XmlDaSubscriptionTest, SubscribeWithValuesThenPollReportsOnlyChanges) {
    // The first item is asked for as "a" though it was added as "A": names match without regard to
    // case, and the reply repeats the spelling of the request.
    const Reply subscribed(service.Subscribe(Envelope(
        L"<Subscribe ReturnValuesOnReply=\"true\"><Options ReturnItemName=\"true\" "
        L"ClientRequestHandle=\"s\"/><ItemList><Items ItemName=\"a\" ClientItemHandle=\"1\"/>"
        L"<Items ItemName=\"nope\"/><Items ItemName=\"B\" ClientItemHandle=\"2\"/></ItemList>"
        L"</Subscribe>")));
    ASSERT_TRUE(subscribed.Parsed());
    const std::wstring handle = subscribed.ResponseAttribute(L"ServerSubHandle");
    EXPECT_EQ(handle, L"1");
    EXPECT_TRUE(subscribed.Contains(L"<SubscribeResponse ServerSubHandle=\"1\" xmlns="));
    EXPECT_TRUE(subscribed.Contains(L"<RItemList RevisedSamplingRate=\"1000\">"));
    EXPECT_TRUE(
        subscribed.Contains(L"<Items>\r\n<ItemValue ClientItemHandle=\"1\" "
                            L"ValueTypeQualifier=\"VT_I4\" ItemName=\"a\">"));
    // An unknown name gets its own error entry and does not make the whole Subscribe fail.
    EXPECT_TRUE(
        subscribed.Contains(L"<ItemValue ResultID=\"E_UNKNOWNITEMNAME\" ItemName=\"nope\"/>"));

    // The Subscribe returned values, so it counts as the first report. The trailing space in the
    // search text limits the count to item elements with attributes.
    EXPECT_EQ(Poll({handle}).Count(L"<Items "), 0u);  // nothing changed since Subscribe
    Update(b, com::Variant(3.5));
    const Reply changed = Poll({handle});
    EXPECT_TRUE(changed.Contains(L"<RItemList SubscriptionHandle=\"1\">"));
    EXPECT_EQ(changed.Count(L"<Items "), 1u);
    EXPECT_TRUE(changed.Contains(L"<Items ClientItemHandle=\"2\" ValueTypeQualifier=\"VT_R8\">"));
    EXPECT_TRUE(changed.Contains(L">3.5</Value>"));
    EXPECT_EQ(Poll({handle}).Count(L"<Items "), 0u);  // reported once

    // A quality change alone is a change; a change and back between polls is none.
    Update(a, com::Variant(std::int32_t{1}), 0x40);
    // The poll compares with the value last reported, 3.5, and does not record that updates took
    // place, so the 9.0 in between goes unseen.
    Update(b, com::Variant(9.0));
    Update(b, com::Variant(3.5));
    const Reply quality = Poll({handle});
    EXPECT_EQ(quality.Count(L"<Items "), 1u);
    EXPECT_TRUE(quality.Contains(L"<Quality QualityField=\"uncertain\"/>"));
    // Good data with a limit or an override is reported as good, with its sub-status.
    Update(a, com::Variant(std::int32_t{1}), 0xDA);
    // 0xDA is made up of 0xC0 for good, 0x18 for local override and 0x02 for the high limit.
    EXPECT_TRUE(Poll({handle}).Contains(
        L"<Quality QualityField=\"goodLocalOverride\" LimitField=\"high\"/>"));

    // ReturnAllItems reports everything, changed or not.
    EXPECT_EQ(Poll({handle}, true).Count(L"<Items "), 2u);
    // The full report listed A and B but not "nope", so an unknown name is not kept in the
    // subscription. It also leaves nothing pending for this poll.
    EXPECT_EQ(Poll({handle}).Count(L"<Items "), 0u);
}

TEST_F(XmlDaSubscriptionTest, SubscribeWithoutValuesReportsEveryItemWithAValueAtFirst) {
    project.AddItem(group, L"Blank", com::Variant(), 0x40);  // uncertain and empty
    const Reply subscribed(service.Subscribe(
        Envelope(L"<Subscribe><ItemList><Items ItemName=\"A\" ClientItemHandle=\"1\"/><Items "
                 L"ItemName=\"C\"/><Items ItemName=\"Blank\"/></ItemList></Subscribe>")));
    // No values on the reply: no Value and no qualifier, bad quality.
    EXPECT_TRUE(subscribed.Contains(
        L"<ItemValue ClientItemHandle=\"1\">\r\n<Quality QualityField=\"bad\"/>"));
    // The opening bracket matters: without it the search would also hit the ItemValue elements,
    // which are there.
    EXPECT_FALSE(subscribed.Contains(L"<Value"));
    // As the Subscribe reply carried no values, nothing counts as reported yet, and A and C are
    // due although neither was updated.
    const Reply first = Poll({subscribed.ResponseAttribute(L"ServerSubHandle")});
    EXPECT_EQ(first.Count(L"<Items "), 2u);  // A and C; Blank equals the initial state
    EXPECT_FALSE(first.Contains(L"Blank"));
}

TEST_F(XmlDaSubscriptionTest, ArraysAreReportedOnEveryPoll) {
    com::SAFEARRAYBOUND bound{2, 0};
    project.AddItem(group, L"Arr",
                    com::Variant::FromArray(com::SafeArrayCreate(com::VT_I4, 1, &bound)));
    const std::wstring handle = Subscribe({L"Arr"});
    // Due even though the Subscribe already returned the array and nothing has updated it since.
    EXPECT_EQ(Poll({handle}).Count(L"<Items "), 1u);
    EXPECT_EQ(Poll({handle}).Count(L"<Items "), 1u);
}

TEST_F(XmlDaSubscriptionTest, PollListsUnknownHandlesAndItemsThatLeft) {
    const std::wstring handle = Subscribe({L"A", L"C"});
    // Removed after the Subscribe, so the subscription still lists an item that the project no
    // longer has. A stays unchanged and is not reported.
    group->DestroyItem(c);
    const Reply reply = Poll({handle, L"77", L"junk"});
    EXPECT_TRUE(reply.Contains(L"<InvalidServerSubHandles>77</InvalidServerSubHandles>"));
    EXPECT_TRUE(reply.Contains(L"<InvalidServerSubHandles>junk</InvalidServerSubHandles>"));
    // Three handles were polled, but only the known one gets an item list.
    EXPECT_EQ(reply.Count(L"<RItemList "), 1u);
    EXPECT_TRUE(reply.Contains(L"<Items ResultID=\"E_UNKNOWNITEMNAME\" ItemName=\"C\"/>"));
    EXPECT_TRUE(reply.Contains(std::wstring(kErrorUnknownItemNamePoll.text)));
    // Invalid handles come before the item lists.
    EXPECT_LT(reply.Text().find(L"InvalidServerSubHandles"), reply.Text().find(L"<RItemList"));
    // Reported again on every poll.
    EXPECT_TRUE(Poll({handle}).Contains(L"ItemName=\"C\"/>"));
}

TEST_F(XmlDaSubscriptionTest, LapsedSubscriptionsLiveUntilTheNextSubscribe) {
    const std::wstring shortLived = Subscribe({L"A"});  // 15 s
    // These attributes replace the default ones, so this Subscribe asks for no values; only its
    // lifetime of 100 s matters here.
    const std::wstring longLived = Subscribe({L"A"}, L"SubscriptionPingRate=\"100000\"");
    clock.Advance(15000);
    // Lapsed but not yet purged: a poll still finds it and refreshes it.
    EXPECT_FALSE(Poll({shortLived}).Contains(L"InvalidServerSubHandles"));
    // Now 30 s after the start but only 15 s after the poll. Without that poll's refresh the test
    // could not tell the two starting points apart.
    clock.Advance(15000);
    Subscribe({L"B"});  // purges the short-lived one, which has not been polled for 15 s
    EXPECT_TRUE(Poll({shortLived}).Contains(L"<InvalidServerSubHandles>" + shortLived));
    EXPECT_FALSE(Poll({longLived}).Contains(L"InvalidServerSubHandles"));
    // The long-lived one and the one on B remain.
    EXPECT_EQ(service.Subscriptions().Size(), 2u);
}

TEST_F(XmlDaSubscriptionTest, TickCounterWrapRestartsTheLifetime) {
    // This is 4096 ms before the 32-bit counter returns to 0, so at tick 100 only 4196 ms have
    // passed, well within 15 s. A plain comparison of the two stamps would see time running
    // backwards.
    clock.SetTickCount(0xFFFFF000u);
    const std::wstring handle = Subscribe({L"A"});
    clock.SetTickCount(100);  // wrapped: lives on, counted afresh from here
    Subscribe({L"B"});
    EXPECT_FALSE(Poll({handle}).Contains(L"InvalidServerSubHandles"));
    clock.SetTickCount(0);  // a subscription stamped at tick 0 is not taken for lapsed
    const std::wstring atZero = Subscribe({L"C"});
    // Made for the purge that a Subscribe runs, which must not read the stamp 0 as "never polled"
    // or as very old.
    Subscribe({L"A"});
    EXPECT_FALSE(Poll({atZero}).Contains(L"InvalidServerSubHandles"));
}

TEST_F(XmlDaSubscriptionTest, ASubscribePastTheLimitsIsRefusedWithAFault) {
    // A second service on the same project and clock, with subscriptions of its own, so the
    // fixture's service keeps its default limits.
    CVXmlDaService small(
        {.document = &project.document,
         .clock = &clock,
         .subscriptionLimits = {.maxSubscriptions = 1, .maxItemsPerSubscription = 2}});
    const auto subscribe = [&](std::wstring_view items) {
        return small.Subscribe(
            Envelope(L"<Subscribe><ItemList>" + std::wstring(items) + L"</ItemList></Subscribe>"));
    };
    const std::wstring three =
        L"<Items ItemName=\"A\"/><Items ItemName=\"B\"/><Items ItemName=\"C\"/>";
    // Caught by hand because EXPECT_THROW checks only the type of the exception, and the fault
    // code matters too.
    try {
        (void)subscribe(three);
        ADD_FAILURE() << "a subscription of three items was accepted";
    } catch (const SoapFault& fault) {
        EXPECT_EQ(fault.code, L"E_OUTOFMEMORY");
    }
    // Succeeds only if the refused request did not use up the single place.
    EXPECT_TRUE(Reply(subscribe(L"<Items ItemName=\"A\"/>")).Parsed());
    // One item is within the item limit, so this refusal comes from the number of subscriptions.
    EXPECT_THROW((void)subscribe(L"<Items ItemName=\"B\"/>"), SoapFault);
    EXPECT_EQ(small.Subscriptions().Size(), 1u);
}

TEST_F(XmlDaSubscriptionTest, CancelRemovesAndAnswersUnknownHandlesAlike) {
    const std::wstring handle = Subscribe({L"A"});
    const std::wstring cancel =
        L"<SubscriptionCancel ServerSubHandle=\"" + handle + L"\" ClientRequestHandle=\"x\"/>";
    const Reply reply(service.SubscriptionCancel(Envelope(cancel)));
    ASSERT_TRUE(reply.Parsed());
    EXPECT_TRUE(reply.Contains(L"<SubscriptionCancelResponse ClientRequestHandle=\"x\" xmlns="));
    EXPECT_FALSE(reply.Contains(L"Result"));
    EXPECT_TRUE(Poll({handle}).Contains(L"<InvalidServerSubHandles>"));
    // The handle is gone by now, yet the reply is the same to the last character, so a client may
    // repeat a cancel without harm.
    EXPECT_EQ(service.SubscriptionCancel(Envelope(cancel)), reply.Text());
    // An empty request is answered with an empty client handle and not with a fault.
    EXPECT_TRUE(Reply(service.SubscriptionCancel(L""))
                    .Contains(L"<SubscriptionCancelResponse ClientRequestHandle=\"\""));
}

TEST_F(XmlDaSubscriptionTest, HandlesAreUniqueAmongLiveSubscriptions) {
    const std::wstring first = Subscribe({L"A"});
    const std::wstring second = Subscribe({});  // made even without items
    EXPECT_NE(first, second);
    EXPECT_EQ(service.Subscriptions().Size(), 2u);
    (void)service.SubscriptionCancel(
        Envelope(L"<SubscriptionCancel ServerSubHandle=\"" + first + L"\"/>"));
    // Only a clash with the live handle is ruled out; whether the cancelled one's number may come
    // back is left open.
    EXPECT_NE(Subscribe({L"B"}), second);
}

}  // namespace
}  // namespace torvik::web::soap
