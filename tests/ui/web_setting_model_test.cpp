// The Web Setting dialog's port list and switch, and what a changed setting moves: the
// document's switch, the stored port index and the running web service.
#include "ui/core/web_setting_model.h"

#include <gtest/gtest.h>

#include "app/document.h"
#include "platform/system/profile.h"

namespace torvik::ui {
namespace {

// Each call is logged as text in one list, so a test can check the order of starts and stops as
// well as the port numbers.
class RecordingWebService final : public IWebServiceControl {
public:
    bool RunWebService(int port) override {
        calls.push_back("run " + std::to_string(port));
        return true;
    }
    void StopWebService() override { calls.push_back("stop"); }
    std::vector<std::string> calls;
};

TEST(WebSettingModel, OffersFivePortsAndEnablesTheListWithTheSwitch) {
    EXPECT_EQ(WebSettingModel::PortTexts(),
              (std::array<std::wstring, 5>{L"80", L"81", L"8080", L"8086", L"8088"}));
    WebSettingModel model(false, 3);
    EXPECT_EQ(model.SelectedPortIndex(), 3);
    EXPECT_FALSE(model.PortListEnabled());
    model.SetEnabled(true);
    EXPECT_TRUE(model.PortListEnabled());
    EXPECT_EQ(model.Accept(4), (WebSetting{true, 4}));
    // Index 9 lies outside the entries 0 to 4, so the model reports -1, no selection, rather than
    // the number it was given.
    EXPECT_EQ(WebSettingModel(true, 9).SelectedPortIndex(), -1);
    // An index outside the list falls back to the first port: -1 and 5 both give 80, just as 0
    // does.
    for (const auto& [index, port] :
         {std::pair{0, 80}, {1, 81}, {2, 8080}, {3, 8086}, {4, 8088}, {-1, 80}, {5, 80}}) {
        EXPECT_EQ(WebPortFromIndex(index), port) << index;
    }
}

TEST(WebSettingModel, AChangedSettingIsStoredAndMovesTheWebService) {
    app::CVDocument document;
    system::MemoryProfile profile;
    RecordingWebService web;
    const WebSettingServices services{.document = &document, .profile = &profile, .web = &web};

    const WebSetting off{false, 0};
    EXPECT_FALSE(ApplyWebSetting(off, off, services));  // OK without a change
    EXPECT_FALSE(document.IsModified());

    const WebSetting on8086{true, 3};
    EXPECT_TRUE(ApplyWebSetting(off, on8086, services));
    // The profile holds the list index 3, not port 8086; the default of -1 makes a value that was
    // not written show up.
    EXPECT_EQ(profile.GetInt(L"OPC", L"WhichPort", -1), 3);
    EXPECT_EQ(WebPortIndex(profile), 3);
    EXPECT_EQ(document.WebEnabled(), 1);
    EXPECT_TRUE(document.IsModified());

    EXPECT_TRUE(ApplyWebSetting(on8086, {true, 1}, services));
    EXPECT_TRUE(ApplyWebSetting({true, 1}, {false, 1}, services));
    EXPECT_EQ(document.WebEnabled(), 0);
    // Four calls leave three entries: the unchanged setting did not reach the service, and going
    // from 8086 to 81 runs the new port without a stop before it.
    EXPECT_EQ(web.calls, (std::vector<std::string>{"run 8086", "run 81", "stop"}));
}

}  // namespace
}  // namespace torvik::ui
