// File: app/application.h
//
// CVApp: the application object's start-up and shutdown, without any window. It takes the
// single-instance lock, registers and starts the hub's OPC server in the toolkit, loads the
// language, creates the document and opens the start-up project; at the end it destroys the
// document (so every hub tag is gone), stops the toolkit's server and releases the lock.
//
// The GUI and the headless service supply the pieces that are theirs through seams:
//
//   CVApp app({.toolkit = &toolkit, .host = &host, .acquireInstanceLock = &TryLockInstance,
//              .programFile = "/opt/torvik/torvik"});
//   if (!app.InitInstance(args)) return 1;
//   ... run the message loop ...
//   app.ExitInstance();
//
// User-interface thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/document.h"
#include "app/startup_project.h"
#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/com/variant_types.h"

namespace torvik::app {

// The hub's own OPC server. The class identifier never changes: OPC clients store it.
inline constexpr com::GUID kHubServerClsid{
    0x6B3C1E2A, 0x94D7, 0x4F1B, {0x8C, 0x55, 0x2A, 0x7E, 0x0D, 0x9B, 0x3F, 0x41}};
inline constexpr std::wstring_view kHubServerProgId = L"Velmora.Torvik.1";
inline constexpr std::wstring_view kHubServerDescription = L"Velmora-Torvik";
inline constexpr std::wstring_view kVendorName = L"Velmora Systems";
// How often the toolkit refreshes its clients' subscriptions.
inline constexpr com::DWORD kToolkitUpdateRate = 250;
// The name of the lock that marks a running copy.
inline constexpr std::wstring_view kInstanceLockName = L"Torvik";

inline constexpr std::wstring_view kAnotherCopyRunningText = L"Another Torvik.exe is running!";
inline constexpr std::wstring_view kInitServerFailedText = L"Failed to InitOPCServer!";

// Where the profile keeps the user-interface language.
inline constexpr std::wstring_view kSettingSection = L"Setting";
inline constexpr std::wstring_view kLanguageKey = L"Language";

// The toolkit's write callback: user data of the tag, the written value, the result.
using HubWriteCallbackFunction = void (*)(void* userData, com::VARIANT* value,
                                          com::HRESULT* result);

// The OPC server toolkit's start-up calls. Text arguments are ANSI bytes as the toolkit takes
// them.
class IHubServerToolkit {
public:
    virtual ~IHubServerToolkit() = default;
    // Registers the class and ProgID for the server at `programPath`; the result is not
    // relied on.
    virtual void UpdateRegistry(const com::GUID& clsid, std::string_view progId,
                                std::string_view description, std::string_view programPath) = 0;
    // Asks for `callback` on every client write; with `convert`, written values arrive in
    // the type of the tag's current value.
    virtual void EnableWriteNotification(HubWriteCallbackFunction callback, bool convert) = 0;
    virtual void SetVendorInfo(std::string_view vendor) = 0;
    // Starts the hub's server; false when it could not be registered and run.
    virtual bool InitOPCServer(const com::GUID& clsid, com::DWORD updateRate) = 0;
    virtual void UninitOPCServer() = 0;
};

// What start-up needs of the program that hosts the core (GUI or service).
class IApplicationHost {
public:
    virtual ~IApplicationHost() = default;
    // A message box with an OK button (a line on the console for the service).
    virtual void ShowMessage(std::wstring_view text) = 0;
    // Loads user-interface language `language` (its number in the profile) from
    // `languageFolder`.
    virtual void LoadLanguage(const std::filesystem::path& languageFolder, int language) = 0;
    // Starts watching for changes of the regional settings.
    virtual void StartRegionalSettingsWatcher() = 0;
    // Creates the main window with its views on `document`; false when it could not.
    virtual bool CreateMainWindow(CVDocument& document) = 0;
    // Reports that a project file could not be opened.
    virtual void ReportOpenFailure(const std::filesystem::path& path) = 0;
};

// Held while the program runs; releasing it lets another copy start.
class IInstanceLock {
public:
    virtual ~IInstanceLock() = default;
};

struct ApplicationServices {
    IHubServerToolkit* toolkit = nullptr;
    IApplicationHost* host = nullptr;
    // The per-user settings: the language and the recent-file list.
    system::IProfile* profile = nullptr;
    // Takes the named lock; null when another copy holds it. Empty: the system's
    // single-instance lock file.
    std::function<std::unique_ptr<IInstanceLock>(std::wstring_view name)> acquireInstanceLock{};
    // The full path of the program file. Empty: the running executable, whose folder is the
    // system's program folder.
    std::filesystem::path programFile{};
    // The toolkit's write callback for hub tags; none leaves client writes unanswered.
    HubWriteCallbackFunction writeCallback = nullptr;
    // Seams handed on to the document.
    IServerConnector* connector = nullptr;
    system::IMessageLoop* loop = nullptr;
};

// The system's single-instance lock by name; null when another copy holds it. A lock that
// cannot be taken at all (no folder for its file) does not stop the program.
std::unique_ptr<IInstanceLock> AcquireSystemInstanceLock(std::wstring_view name);

class CVApp {
public:
    explicit CVApp(ApplicationServices services);
    // Destroys what is left and releases the instance lock last.
    ~CVApp();
    CVApp(const CVApp&) = delete;
    CVApp& operator=(const CVApp&) = delete;

    // The start-up sequence; false ends the program at once. `args` are the command-line
    // arguments after the program name.
    bool InitInstance(const std::vector<std::wstring>& args);
    // Destroys the document if the main window has not, then stops the toolkit's server and
    // writes the recent-file list to the profile.
    void ExitInstance();

    // Opens `path` into the document and records it in the recent-file list.
    bool OpenProject(const std::filesystem::path& path);
    // The main window's close: destroys the document with its servers, groups, items and
    // hub tags.
    void CloseDocument();

    CVDocument* Document() const { return m_document.get(); }
    const std::filesystem::path& ProgramFolder() const { return m_programFolder; }
    bool ServerStarted() const { return m_serverStarted; }
    std::int32_t WebEnabled() const { return m_webEnabled.load(std::memory_order_relaxed); }
    void SetWebEnabled(std::int32_t enabled) { m_webEnabled.store(enabled); }
    const RecentFileList& RecentFiles() const { return m_recentFiles; }

private:
    void StartHubServerRegistration();
    std::filesystem::path ProgramFile() const;

    ApplicationServices m_services;
    std::unique_ptr<IInstanceLock> m_instanceLock;  // released last, by the destructor
    bool m_serverStarted = false;
    std::filesystem::path m_programFolder;
    std::atomic<std::int32_t> m_webEnabled{0};
    RecentFileList m_recentFiles;
    std::unique_ptr<CVDocument> m_document;
};

}  // namespace torvik::app
