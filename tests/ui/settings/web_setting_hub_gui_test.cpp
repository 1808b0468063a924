// File: tests/ui/settings/web_setting_hub_gui_test.cpp
//
// The Web Setting dialog on a running hub: switching the web service on in the dialog starts
// it, choosing another port moves it there (the old port no longer answers), and switching
// it off stops it, with the port choice stored and the project marked modified. The hub
// listens on ports the system picks, as tests never take fixed ones.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/uiaction.h>

#include <filesystem>

#include "common/capture_event_sink.h"
#include "common/fake_clock.h"
#include "dialog_driving.h"
#include "gui_support/gui_test_support.h"
#include "hub/hub_fakes.h"
#include "platform/system/message_loop.h"
#include "platform/system/profile.h"
#include "ui/settings/hub_web_service.h"
#include "ui/settings/web_setting_dialog.h"

namespace torvik::ui {
namespace {

namespace fs = std::filesystem;
using test::RunEventsUntil;

// Whether something accepts TCP connections on the loopback port `port`.
bool Listens(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

class WebSettingOnHubTest : public ::testing::Test {
protected:
    WebSettingOnHubTest() {
        fs::create_directories(Folder());
        fs::copy(fs::path(TORVIK_SOURCE_DIR) / "www", Folder() / "www",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    ~WebSettingOnHubTest() override {
        hub.StopWeb();
        fs::remove_all(Folder());
    }
    static fs::path Folder() {
        return fs::temp_directory_path() / ("torvik-websetting-" + std::to_string(::getpid()));
    }

    // Runs the dialog on the current setting: the switch as `enable` asks (a real click
    // when it must change), `port` chosen, OK; then applies the result as the command does.
    void ChooseInDialog(bool enable, const wxString& port) {
        const WebSetting before{document.WebEnabled() != 0, WebPortIndex(profile)};
        auto* dialog = new WebSettingDialog(nullptr, before);
        dialog->Show();
        ASSERT_TRUE(RunEventsUntil([&] { return dialog->IsShownOnScreen(); }));
        test::RunEventsFor(std::chrono::milliseconds(150));
        if (dialog->EnableBox()->GetValue() != enable) {
            const wxRect box = dialog->EnableBox()->GetScreenRect();
            wxUIActionSimulator simulator;
            simulator.MouseMove(box.GetRight() - box.height / 2, box.GetTop() + box.height / 2);
            test::RunEventsFor(std::chrono::milliseconds(100));
            simulator.MouseClick();
            ASSERT_TRUE(RunEventsUntil([&] { return dialog->EnableBox()->GetValue() == enable; }));
        }
        if (enable) {
            dialog->PortList()->SetStringSelection(port);
        }
        test::PressButton(*dialog, wxID_OK);
        ASSERT_EQ(dialog->GetReturnCode(), wxID_OK);
        ApplyWebSetting(before, dialog->Result(),
                        {.document = &document, .profile = &profile, .web = &web});
        dialog->Destroy();
        test::RunEventsFor(std::chrono::milliseconds(100));
    }

    test::CaptureEventSink events;
    system::FakeClock clock;
    system::ThreadMessageLoop loop{clock};
    system::MemoryProfile profile;
    test::QuietHost host;
    test::FakeHubServer server;
    hub::HubController hub{
        {.loop = &loop,
         .profile = &profile,
         .events = &events,
         .host = &host,
         .server = &server,
         .acquireInstanceLock = &test::AnyInstanceLock,
         .programFile = Folder() / "torvik",
         .portOverride = 0,
         .lookUpHost =
             [] {
                 return std::optional(web::HostIdentity{"localhost", {127, 0, 0, 1}});
             },
         .registerSimulation = false}};
    app::CVDocument& document = test::StartedDocument(hub);
    HubWebService web{hub, 0};  // every port the system's choice
};

TEST_F(WebSettingOnHubTest, StartsMovesAndStopsTheWebService) {
    ASSERT_EQ(hub.WebPort(), 0);

    ChooseInDialog(true, "8086");
    const int first = hub.WebPort();
    ASSERT_NE(first, 0);
    EXPECT_TRUE(Listens(first));
    EXPECT_EQ(profile.GetInt(L"OPC", L"WhichPort", -1), 3);
    EXPECT_EQ(document.WebEnabled(), 1);
    EXPECT_TRUE(document.IsModified());

    ChooseInDialog(true, "8080");
    const int second = hub.WebPort();
    ASSERT_NE(second, 0);
    EXPECT_TRUE(Listens(second));
    if (second != first) {
        EXPECT_FALSE(Listens(first));
    }
    EXPECT_EQ(profile.GetInt(L"OPC", L"WhichPort", -1), 2);

    ChooseInDialog(false, "");
    EXPECT_EQ(hub.WebPort(), 0);
    EXPECT_FALSE(Listens(second));
    EXPECT_EQ(document.WebEnabled(), 0);
}

}  // namespace
}  // namespace torvik::ui
