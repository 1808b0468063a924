// File: tests/gui_support/gui_test_main.cpp
//
// The main of every GUI test: GoogleTest on a started wxWidgets application with an active
// event loop. Log messages go to standard error and failed wxWidgets assertions fail the
// test, since a modal box would hang an unattended run.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/log.h>

#include <memory>

namespace {

// A failed wxWidgets assertion would open a modal box and hang an unattended run: it fails
// the running test instead.
void FailOnAssert(const wxString& file, int line, const wxString& function,
                  const wxString& condition, const wxString& message) {
    ADD_FAILURE_AT(file.utf8_str(), line)
        << "wxWidgets assertion \"" << condition.utf8_str() << "\" failed in "
        << function.utf8_str() << ": " << message.utf8_str();
}

class GuiTestApp : public wxApp {
public:
    bool OnInit() override {
        wxInitAllImageHandlers();
        delete wxLog::SetActiveTarget(new wxLogStderr);
        return true;
    }
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    wxSetAssertHandler(FailOnAssert);
    wxApp::SetInstance(new GuiTestApp);
    if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
        fprintf(stderr, "cannot start wxWidgets: is DISPLAY set to a running X server?\n");
        return 1;
    }
    int result = 0;
    {
        auto loop = std::make_unique<wxGUIEventLoop>();
        wxEventLoopActivator activate(loop.get());
        result = RUN_ALL_TESTS();
    }
    wxTheApp->OnExit();
    wxEntryCleanup();
    return result;
}
