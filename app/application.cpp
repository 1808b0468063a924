/*
 * Brings the application up and down in a fixed order, working through the services its host
 * passes in. InitInstance takes the instance lock, loads the recent files, starts the toolkit's
 * server, then creates the document and main window and opens a project; a failure that ends
 * start-up returns false at once and skips the rest. m_serverStarted tells ExitInstance whether
 * there is a server to stop.
 */
#include "app/application.h"

#include "platform/system/program_folder.h"
#include "platform/system/single_instance.h"
#include "platform/text/code_page.h"

namespace torvik::app {
namespace {

std::string Ansi(std::wstring_view text) {
    return text::WideToCodePage(text, text::kCodePageAnsi);
}

class SystemInstanceLock final : public IInstanceLock {
public:
    explicit SystemInstanceLock(std::string_view name) : m_lock(name) {}
    bool HeldElsewhere() const {
        return m_lock.state() == system::SingleInstanceLock::State::kAlreadyRunning;
    }

private:
    system::SingleInstanceLock m_lock;
};

}  // namespace

std::unique_ptr<IInstanceLock> AcquireSystemInstanceLock(std::wstring_view name) {
    auto lock =
        std::make_unique<SystemInstanceLock>(text::WideToCodePage(name, text::kCodePageUtf8));
    if (lock->HeldElsewhere()) {
        return nullptr;
    }
    return lock;
}

CVApp::CVApp(ApplicationServices services) : m_services(std::move(services)) {
    if (!m_services.acquireInstanceLock) {
        m_services.acquireInstanceLock = AcquireSystemInstanceLock;
    }
}

CVApp::~CVApp() {
    m_document.reset();
    m_instanceLock.reset();
}

bool CVApp::InitInstance(const std::vector<std::wstring>& args) {
    IApplicationHost& host = *m_services.host;
    m_instanceLock = m_services.acquireInstanceLock(kInstanceLockName);
    if (m_instanceLock == nullptr) {
        host.ShowMessage(kAnotherCopyRunningText);
        return false;
    }
    m_recentFiles.Load(*m_services.profile);

    // The write callback and vendor name are set before the server starts, so a client's first
    // write already finds the callback in place.
    StartHubServerRegistration();
    m_serverStarted = m_services.toolkit->InitOPCServer(kHubServerClsid, kToolkitUpdateRate);
    if (!m_serverStarted) {
        host.ShowMessage(kInitServerFailedText);
        return false;
    }

    // A program file of /opt/torvik/torvik gives the folder /opt/torvik, and languages are then
    // read from /opt/torvik/Lang.
    m_programFolder = m_services.programFile.empty() ? system::ProgramFolder()
                                                     : m_services.programFile.parent_path();
    host.LoadLanguage(m_programFolder / L"Lang",
                      m_services.profile->GetInt(kSettingSection, kLanguageKey, 0));
    host.StartRegionalSettingsWatcher();

    // The document keeps a pointer to m_webEnabled, so both objects share one switch; the member
    // is declared before m_document and so outlives it.
    m_document = std::make_unique<CVDocument>(DocumentServices{
        .connector = m_services.connector, .loop = m_services.loop, .webEnabled = &m_webEnabled});
    const auto project = ChooseStartupProject(args, m_recentFiles.Entries(), m_programFolder);
    // The window comes before the project is read, so that its views can receive the hints of
    // loading.
    if (!host.CreateMainWindow(*m_document)) {
        return false;
    }
    if (!project) {
        return m_document->NewDocument();
    }
    return OpenProject(*project);
}

void CVApp::StartHubServerRegistration() {
    IHubServerToolkit& toolkit = *m_services.toolkit;
    // The converted strings are temporaries that live until the call returns; a toolkit that needs
    // the text later must copy it.
    toolkit.UpdateRegistry(kHubServerClsid, Ansi(kHubServerProgId), Ansi(kHubServerDescription),
                           Ansi(ProgramFile().wstring()));
    toolkit.EnableWriteNotification(m_services.writeCallback, true);
    toolkit.SetVendorInfo(Ansi(kVendorName));
}

std::filesystem::path CVApp::ProgramFile() const {
    return m_services.programFile.empty() ? system::ProgramFile() : m_services.programFile;
}

bool CVApp::OpenProject(const std::filesystem::path& path) {
    if (!m_document->OpenDocument(path)) {
        m_services.host->ReportOpenFailure(path);
        return false;
    }
    m_recentFiles.Add(path);
    return true;
}

void CVApp::CloseDocument() {
    m_document.reset();
}

void CVApp::ExitInstance() {
    // Hub tags belong to the toolkit's server: they go before it stops.
    CloseDocument();
    // The flag covers a start-up that never got the server going, and keeps a second call from
    // stopping it twice.
    if (m_serverStarted) {
        m_services.toolkit->UninitOPCServer();
        m_serverStarted = false;
    }
    m_recentFiles.Save(*m_services.profile);
    static_cast<void>(m_services.profile->Flush());  // settings stay in memory on failure
}

}  // namespace torvik::app
