/*
 * Runs the desktop program: it reads the command line, brings up wxWidgets, starts the hub with
 * the main frame as its window and hands back an exit code. RunDesktopProgram creates DesktopApp,
 * whose OnInit builds the profile and a DesktopSession on top of it. The session ties the hub
 * controller to its Host, which answers start-up's requests for messages, language and window and
 * also serves the File menu. Host and controller need each other, so Attach must join them before
 * Start. The profile pointer is shared by these objects, so the profile has to outlive the
 * session.
 */
#include "ui/frame/desktop_program.h"

#include <wx/app.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/msgdlg.h>
#include <wx/weakref.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <vector>

#include "app/document.h"
#include "app/event_log.h"
#include "hub/hub_controller.h"
#include "platform/system/profile.h"
#include "platform/system/program_folder.h"
#include "platform/system/string_table.h"
#include "platform/text/format.h"
#include "platform/text/utf.h"
#include "remote/remote_runtime.h"
#include "ui/core/date_time_formatter.h"
#include "ui/core/event_log_model.h"
#include "ui/core/language_startup.h"
#include "ui/core/local_clock.h"
#include "ui/core/run_log.h"
#include "ui/frame/frame_strings.h"
#include "ui/frame/main_frame.h"
#include "ui/frame/wx_message_loop.h"
#include "ui/settings/hub_web_service.h"
#include "ui/settings/language_setting_dialog.h"
#include "ui/settings/web_setting_dialog.h"

namespace torvik::ui {
namespace {

constexpr std::string_view kProfileName = "Torvik";

// Why `path` could not be opened as a project, in the system's words.
std::wstring OpenFailureReason(const std::filesystem::path& path) {
    // With an error_code, a check that fails counts as "not a directory" instead of throwing, and
    // the stream test below decides.
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        return text::Utf8ToWide(std::strerror(EISDIR));
    }
    // Cleared so that a leftover errno from an earlier call is not given as the reason. If the
    // open fails without setting it, ENOENT stands in. If the file does open, the file system is
    // not the cause and the text blames the content.
    errno = 0;
    std::ifstream in(path);
    return text::Utf8ToWide(in ? "it is not a readable project"
                               : std::strerror(errno != 0 ? errno : ENOENT));
}

// The running hub as the frame sees it.
class FrameHub final : public IFrameHub {
public:
    explicit FrameHub(hub::HubController& controller) : m_controller(controller) {}
    void FirstShow() override { m_controller.FirstShow(); }
    void HandleMessage(system::UINT message, system::WPARAM wParam,
                       system::LPARAM lParam) override {
        m_controller.HandleMessage(message, wParam, lParam);
    }
    void QuitConfirmed() override { m_controller.SetQuitConfirmed(); }
    void StopWatchdogAndWeb() override { m_controller.StopWatchdogAndWeb(); }

private:
    hub::HubController& m_controller;
};

// Runs before Host takes its reference to the seams, so the empty dialog slots are already filled
// when Host calls messageBox.
DesktopSessionSeams WithStandardSeams(DesktopSessionSeams seams) {
    seams.dialogs = WithStandardDialogs(std::move(seams.dialogs));
    return seams;
}

}  // namespace

// What start-up asks of the desktop program: message boxes, the main frame as the main
// window, and the project files behind the File menu.
class DesktopSession::Host final : public app::IApplicationHost, public IProjectFiles {
public:
    // Host keeps references to the session's own members, which is why DesktopSession declares
    // those ahead of m_host and so destroys them after it.
    Host(const DesktopSessionSeams& seams, WxMessageLoop& loop, EventLogModel& eventLog)
        : m_seams(seams), m_loop(loop), m_eventLog(eventLog) {}

    // Second half of the construction, possible only once the controller exists. It must run
    // before the controller starts, because CreateMainWindow passes m_frameHub and m_webService on
    // to the frame.
    void Attach(hub::HubController& controller) {
        m_controller = &controller;
        m_frameHub = std::make_unique<FrameHub>(controller);
        m_webService = std::make_unique<HubWebService>(controller, m_seams.port);
    }

    // --- app::IApplicationHost
    void ShowMessage(std::wstring_view text) override {
        // Until CreateMainWindow has run, m_frame is null and the box has no parent window.
        m_seams.dialogs.messageBox(m_frame, wxString(std::wstring(text)),
                                   wxOK | wxICON_INFORMATION);
    }
    void LoadLanguage(const std::filesystem::path& languageFolder, int language) override {
        // The modules stay in m_languages because the language dialog works on the same set later.
        LogLanguageProblems(
            LoadStartupLanguage(m_languages, languageFolder, static_cast<std::uint32_t>(language)));
    }
    void StartRegionalSettingsWatcher() override {
        DateTimeFormatter::Process().ReloadIntlSettings();
    }
    bool CreateMainWindow(app::CVDocument& document) override {
        const std::filesystem::path programFile =
            m_seams.programFile.empty() ? system::ProgramFile() : m_seams.programFile;
        // The frame receives plain pointers to objects owned by Host or the session, so those have
        // to live as long as the frame does.
        m_frame =
            new CMainFrame({.document = &document,
                            .profile = m_seams.profile,
                            .loop = &m_loop,
                            .eventLog = &m_eventLog,
                            .hub = m_frameHub.get(),
                            .projectFiles = this,
                            .panes = StandardPanes(),
                            .dialogs = WithSettingsDialogs(m_seams.dialogs),
                            .webService = m_webService.get(),
                            .runLogFolder = ChooseRunLogFolder(programFile.parent_path(),
                                                               system::ProfilePaths::StateFolder()),
                            .programFile = programFile,
                            .autostartFolder = {}});
        return true;
    }
    void ReportOpenFailure(const std::filesystem::path& path) override {
        // StartupDone and DesktopSession::Start read this flag to tell an unreadable project,
        // which the program survives, from the start-up failures that end it.
        m_openFailed = true;
        ShowMessage(text::Format(system::LoadString(kOpenFailedText), path.wstring(),
                                 OpenFailureReason(path)));
    }

    // --- IProjectFiles
    void New() override {
        static_cast<void>(Document().NewDocument());
        SetCurrentFile({});
    }
    void Open(const std::filesystem::path& path) override {
        if (m_controller->App()->OpenProject(path)) {
            SetCurrentFile(path);
        } else {
            // The earlier project does not come back after a failed open. Clearing the current
            // file as well means that the next Save asks for a name instead of writing over the
            // file that could not be opened.
            New();
        }
    }
    bool Save(const std::filesystem::path& path) override {
        if (!Document().SaveDocument(path)) {
            ShowMessage(text::Format(system::LoadString(kSaveFailedText), path.wstring()));
            // m_current is left alone, so a failed Save As does not redirect the next Save to the
            // new path.
            return false;
        }
        SetCurrentFile(path);
        return true;
    }
    std::filesystem::path CurrentFile() const override { return m_current; }
    std::vector<std::filesystem::path> RecentFiles() const override {
        return m_controller->App()->RecentFiles().Entries();
    }

    // After start-up: the project that start-up opened is the current file; one that could
    // not be opened leaves an empty document.
    void StartupDone() {
        // Start-up records the project it opened at the head of the recent-file list; an
        // entry there that does not exist is one that start-up passed over.
        const auto recent = RecentFiles();
        // An entry whose existence cannot be determined counts as missing, without an exception.
        std::error_code error;
        if (m_openFailed || recent.empty() || !std::filesystem::exists(recent.front(), error)) {
            New();
        } else {
            SetCurrentFile(recent.front());
        }
    }
    bool OpenFailed() const { return m_openFailed; }
    CMainFrame* Frame() const { return m_frame; }

private:
    app::CVDocument& Document() const { return *m_controller->Document(); }
    // `dialogs` with the settings dialogs in the slots a test left empty.
    FrameDialogs WithSettingsDialogs(FrameDialogs dialogs) {
        if (!dialogs.webSetting) {
            dialogs.webSetting = ShowWebSettingDialog;
        }
        if (!dialogs.languageSetting) {
            // The callback captures Host for its language modules and profile, so Host has to
            // outlive the frame that holds it.
            dialogs.languageSetting = [this](wxWindow* parent) {
                return ShowLanguageSettingDialog(parent, m_languages, *m_seams.profile);
            };
        }
        return dialogs;
    }

    // The caption shows the file's name, or "Untitled", with the modified marker.
    void SetCurrentFile(const std::filesystem::path& path) {
        m_current = path;
        // Only the last part of the path is used: "/data/plant.o2w" gives the title "plant.o2w".
        Document().SetTitle(path.empty() ? system::LoadString(kUntitledText)
                                         : path.filename().wstring());
        // Passes the flag back unchanged, so a modified document stays modified under its new
        // title.
        Document().SetModified(Document().IsModified());
    }

    const DesktopSessionSeams& m_seams;
    WxMessageLoop& m_loop;
    EventLogModel& m_eventLog;
    hub::HubController* m_controller = nullptr;
    std::unique_ptr<FrameHub> m_frameHub;
    std::unique_ptr<HubWebService> m_webService;
    system::LanguageModules m_languages;
    // Destroyed by wx; the weak reference clears when it is.
    wxWeakRef<CMainFrame> m_frame;
    std::filesystem::path m_current;
    bool m_openFailed = false;
};

DesktopSession::DesktopSession(DesktopSessionSeams seams)
    : m_seams(WithStandardSeams(std::move(seams))),
      m_clock(std::make_unique<SystemLocalClock>()),
      m_loop(std::make_unique<WxMessageLoop>()),
      m_eventLog(std::make_unique<EventLogModel>(DateTimeFormatter::Process(), *m_clock)),
      m_host(std::make_unique<Host>(m_seams, *m_loop, *m_eventLog)) {
    // The formatter is shared by the whole process and outlives the session, so the destructor
    // takes this pointer away again.
    DateTimeFormatter::Process().SetProfile(m_seams.profile);
    // Built ahead of the controller, which is given a pointer to it. Lines reported by the remote
    // side become information events in the event log.
    m_remote = std::make_unique<remote::RemoteRuntime>(
        remote::ReadRemoteSettings(*m_seams.profile),
        [](const std::wstring& line) { app::AddEvent(app::kEventInformation, line); });
    m_hub = std::make_unique<hub::HubController>(hub::HubSeams{.loop = m_loop.get(),
                                                               .profile = m_seams.profile,
                                                               .events = m_eventLog.get(),
                                                               .host = m_host.get(),
                                                               .programFile = m_seams.programFile,
                                                               .portOverride = m_seams.port,
                                                               .remote = m_remote.get()});
    m_host->Attach(*m_hub);
}

DesktopSession::~DesktopSession() {
    // Stop needs the controller, so it comes first. The controller then goes before the remote
    // runtime it points to.
    Stop();
    m_hub.reset();
    m_remote.reset();
    DateTimeFormatter::Process().SetProfile(nullptr);
}

bool DesktopSession::Start(const std::optional<std::filesystem::path>& project) {
    std::vector<std::wstring> args;
    if (project) {
        args.push_back(project->wstring());
    }
    // A project that cannot be opened leaves the program running with an empty one.
    if (!m_hub->Start(args) && !(m_host->OpenFailed() && m_host->Frame() != nullptr)) {
        // The frame can exist already when a later start-up step fails. Destroy sends no close
        // event, so no question can hold it back.
        if (m_host->Frame() != nullptr) {
            m_host->Frame()->Destroy();
        }
        Stop();
        return false;
    }
    // Settles the current file and the title before the window becomes visible.
    m_host->StartupDone();
    m_host->Frame()->ShowFirstTime();
    return true;
}

CMainFrame* DesktopSession::Frame() const {
    return m_host->Frame();
}

void DesktopSession::Stop() {
    // Without a controller or its App there is nothing to stop. Otherwise the document is closed
    // first, while the hub's server is still there.
    if (m_hub && m_hub->App() != nullptr) {
        m_hub->CloseDocument();
        m_hub->StopHubServer();
    }
}

namespace {

class DesktopApp final : public wxApp {
public:
    explicit DesktopApp(DesktopOptions options) : m_options(std::move(options)) {}

    bool OnInit() override {
        // The program reports through its event log; a wx log box must never block it.
        delete wxLog::SetActiveTarget(new wxLogStderr);
        wxInitAllImageHandlers();
        SetAppName(LoadText(kApplicationTitle));
        m_profile =
            std::make_unique<system::FileProfile>(system::ProfilePaths::ProfileFile(kProfileName));
        m_session = std::make_unique<DesktopSession>(
            DesktopSessionSeams{.profile = m_profile.get(), .port = m_options.port});
        if (!m_session->Start(m_options.project)) {
            m_session.reset();
            return false;
        }
        SetTopWindow(m_session->Frame());
        // A session that ends (logout, SIGTERM) closes for good without questions.
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
            // wx runs these handlers from its event loop and not inside the signal itself, so they
            // may work with windows. A handler is a plain function pointer and cannot capture the
            // frame, hence the search through wxTheApp.
            SetSignalHandler(signal, [](int) {
                if (auto* frame = dynamic_cast<CMainFrame*>(wxTheApp->GetTopWindow())) {
                    frame->EndSession();
                }
                // wx deletes closed top-level windows in idle time; waking it spares the wait for
                // another event.
                wxWakeUpIdle();
            });
        }
        return true;
    }

    int OnExit() override {
        // The frame is gone: its views wrote the run log after the project was emptied.
        m_session.reset();
        if (m_profile) {
            // Flushed after the session is destroyed, so that changes made while it shuts down are
            // included.
            static_cast<void>(m_profile->Flush());
        }
        return wxApp::OnExit();
    }

private:
    DesktopOptions m_options;
    // Declared before m_session, which uses it, so that it is destroyed later.
    std::unique_ptr<system::FileProfile> m_profile;
    std::unique_ptr<DesktopSession> m_session;
};

}  // namespace

// Stops at the first error, leaving the options read so far in the result, so `error` has to be
// checked before they are used. When --port is repeated, the last one counts.
DesktopCommandLine ParseDesktopCommandLine(const std::vector<std::string>& args) {
    DesktopCommandLine line;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // After "--" everything is a project name: "-- -a.o2w" yields the project "-a.o2w". A lone
        // "-" before that is an unknown option.
        if (optionsEnded || !arg.starts_with("-")) {
            if (line.options.project) {
                line.error = "torvik: more than one project file given";
                return line;
            }
            line.options.project = std::filesystem::path(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help" || arg == "-h") {
            line.options.help = true;
        } else if (arg == "--version") {
            line.options.version = true;
        } else if (arg == "--port") {
            // The value must be the next argument and consist of digits; "-1" and a missing value
            // leave port at -1.
            int port = -1;
            if (i + 1 < args.size() &&
                args[i + 1].find_first_not_of("0123456789") == std::string::npos) {
                // Five digits at most keep stoi from overflowing: "70000" is converted and then
                // refused by the range check, while "100000" is refused unconverted. The leading
                // "0" keeps stoi from throwing on an empty argument.
                port = args[i + 1].size() <= 5 ? std::stoi("0" + args[i + 1]) : -1;
            }
            if (port < 0 || port > 65535) {
                line.error = "torvik: --port needs a port number from 0 to 65535";
                return line;
            }
            line.options.port = port;
            // Steps over the value, which would otherwise be read as the project file.
            ++i;
        } else {
            line.error = "torvik: unknown option '" + arg + "'";
            return line;
        }
    }
    return line;
}

std::string DesktopUsageText() {
    return "Usage: torvik [--port N] [PROJECT.o2w]\n"
           "The Torvik OPC data hub's desktop program: opens PROJECT, else the most recent\n"
           "project, else the first project file beside the program, and shows its window.\n"
           "Needs a display; the headless service is torvikd.\n"
           "  --port N   serve the web service on port N (0: a free one) instead of the\n"
           "             port of the profile's choice\n"
           "  --help     show this text\n"
           "  --version  show the version\n";
}

int RunDesktopProgram(const char* programName, const DesktopOptions& options) {
    // wx takes over the application object and deletes it during clean-up.
    wxApp::SetInstance(new DesktopApp(options));
    // The options are parsed already, so wx is shown the program name alone and cannot trip over
    // them.
    int argc = 1;
    char* argv[] = {const_cast<char*>(programName), nullptr};
    if (!wxEntryStart(argc, argv)) {
        std::cerr << text::WideToUtf8(system::LoadString(kNoDisplayText)) << std::endl;
        return kDesktopExitStartupFailed;
    }
    // Stays the exit code unless OnInit succeeds and the message loop supplies its own.
    int result = kDesktopExitStartupFailed;
    if (wxTheApp->CallOnInit()) {
        result = wxTheApp->OnRun();
    } else {
        wxTheApp->OnExit();
    }
    wxEntryCleanup();
    return result;
}

}  // namespace torvik::ui
