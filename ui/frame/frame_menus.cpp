/*
 * Turns static tables of command numbers into the main menu bar, the tray menu, the accelerator
 * table and the toolbar. BuildMenu walks a table and calls itself for sub-menus. Texts are loaded
 * while building, so a change of language shows in menus and tools built afterwards, not in
 * existing ones. Items, tools and keys carry MenuItemId(command) rather than the bare command
 * number, so a receiver has to translate the id back before handling it.
 */
#include "ui/frame/frame_menus.h"

#include <wx/artprov.h>
#include <wx/menu.h>
#include <wx/toolbar.h>

#include <span>

#include "platform/system/string_table.h"
#include "ui/core/command_ids.h"
#include "ui/frame/frame_strings.h"

namespace torvik::ui {
namespace {

// Texts of the pop-ups, which are not commands: menu:<menu>:<number> with numbers below any
// command's.
enum PopupText : int {
    kFilePopup = 1,
    kEditPopup = 2,
    kViewPopup = 3,
    kToolsPopup = 4,
    kServerPopup = 5,
    kGroupPopup = 6,
    kItemPopup = 7,
    kWebWritePopup = 8,
    kWebPopup = 9,
    kHelpPopup = 10,
    kTrayPopup = 11,
};

enum class Kind { kCommand, kCheck, kSeparator, kRecentFiles, kSubMenu };

// One line of a menu. `items` is a view, not a copy, so a sub-menu's array must have static
// storage and be defined above the table that refers to it.
struct Entry {
    Kind kind;
    int id = 0;                    // command, or the pop-up's text for a sub-menu
    std::span<const Entry> items;  // of a sub-menu
};

constexpr Entry Command(int id) {
    return {Kind::kCommand, id, {}};
}
constexpr Entry Check(int id) {
    return {Kind::kCheck, id, {}};
}
constexpr Entry kSeparator{Kind::kSeparator, 0, {}};

// The recent-files entry starts as a single item under the first recent-file command, between two
// separators.
constexpr Entry kFileMenu[] = {
    Command(kCmdFileNew),
    Command(kCmdFileOpen),
    Command(kCmdFileSave),
    Command(kCmdFileSaveAs),
    kSeparator,
    {Kind::kRecentFiles, kCmdFileRecentFirst, {}},
    kSeparator,
    Command(kCmdAppExit),
};
constexpr Entry kEditMenu[] = {
    Command(kCmdNewServer),
    Command(kCmdNewGroup),
    Command(kCmdNewItem),
    kSeparator,
    Command(kCmdEditCut),
    Command(kCmdEditCopy),
    Command(kCmdEditPaste),
    Command(kCmdDelete),
    kSeparator,
    Command(kCmdProperties),
};
constexpr Entry kViewMenu[] = {
    Command(kCmdItemUpdateInterval), kSeparator, Command(kCmdClearMessages),
    Check(kCmdLogErrorsOnly),        kSeparator, Command(kCmdLanguageSetting),
};
constexpr Entry kServerMenu[] = {
    Command(kCmdConnect),        Command(kCmdDisconnect),
    Command(kCmdReconnect),      kSeparator,
    Command(kCmdGetErrorString), Command(kCmdEnumerateGroups),
    Command(kCmdGetGroupByName),
};
constexpr Entry kGroupMenu[] = {
    Command(kCmdCloneGroup),
    kSeparator,
    Command(kCmdExportCsv),
    Command(kCmdImportCsv),
};
constexpr Entry kItemMenu[] = {
    Command(kCmdSetActive),
    Command(kCmdSetInactive),
    kSeparator,
    Command(kCmdSyncCacheRead),
    Command(kCmdSyncDeviceRead),
    Command(kCmdSyncWrite),
    kSeparator,
    Command(kCmdAsync10CacheRead),
    Command(kCmdAsync10DeviceRead),
    Command(kCmdAsync10CacheRefresh),
    Command(kCmdAsync10DeviceRefresh),
    Command(kCmdAsync10Write),
    kSeparator,
    Command(kCmdAsync20Read),
    Command(kCmdAsync20CacheRefresh),
    Command(kCmdAsync20DeviceRefresh),
    Command(kCmdAsync20Write),
};
constexpr Entry kWebWriteMenu[] = {Check(kCmdWebWriteAsync20), Check(kCmdWebWriteSync)};
constexpr Entry kToolsMenu[] = {
    {Kind::kSubMenu, kServerPopup, kServerMenu},
    {Kind::kSubMenu, kGroupPopup, kGroupMenu},
    {Kind::kSubMenu, kItemPopup, kItemMenu},
    {Kind::kSubMenu, kWebWritePopup, kWebWriteMenu},
    kSeparator,
    Check(kCmdEnableAutoRun),
    Check(kCmdDisableAutoRun),
};
constexpr Entry kWebMenu[] = {Command(kCmdWebServer), Command(kCmdOpenUrl)};
constexpr Entry kHelpMenu[] = {Command(kCmdHelpContents), kSeparator, Command(kCmdAppAbout)};

// The order here is the order on screen, and File must stay first because kFileMenuPosition is 0.
constexpr Entry kMenuBar[] = {
    {Kind::kSubMenu, kFilePopup, kFileMenu}, {Kind::kSubMenu, kEditPopup, kEditMenu},
    {Kind::kSubMenu, kViewPopup, kViewMenu}, {Kind::kSubMenu, kToolsPopup, kToolsMenu},
    {Kind::kSubMenu, kWebPopup, kWebMenu},   {Kind::kSubMenu, kHelpPopup, kHelpMenu},
};

constexpr Entry kTrayItems[] = {Command(kCmdAppAbout), kSeparator, Command(kCmdTrayExit)};

wxString PromptLine(int command, int line) {
    const wxString prompt = LoadText(static_cast<unsigned>(command));
    const int newline = prompt.Find('\n');
    if (line == 0) {
        return newline == wxNOT_FOUND ? prompt : prompt.Left(static_cast<size_t>(newline));
    }
    return newline == wxNOT_FOUND ? wxString() : prompt.Mid(static_cast<size_t>(newline) + 1);
}

// The menu is allocated here and ownership passes to the caller; sub-menus belong to the menu they
// are appended to. `menu` selects the texts and is passed down unchanged, so the entries of a
// sub-menu are looked up under the same menu number as its parent's.
wxMenu* BuildMenu(unsigned menu, std::span<const Entry> entries) {
    auto* built = new wxMenu;
    for (const Entry& entry : entries) {
        switch (entry.kind) {
            case Kind::kCommand:
            case Kind::kRecentFiles:
                built->Append(MenuItemId(entry.id), MenuText(menu, entry.id),
                              CommandPrompt(entry.id));
                break;
            case Kind::kCheck:
                built->AppendCheckItem(MenuItemId(entry.id), MenuText(menu, entry.id),
                                       CommandPrompt(entry.id));
                break;
            case Kind::kSeparator:
                built->AppendSeparator();
                break;
            case Kind::kSubMenu:
                built->AppendSubMenu(BuildMenu(menu, entry.items), MenuText(menu, entry.id));
                break;
        }
    }
    return built;
}

// A toolbar button, or a separator when `art` is null; `command` is then not read.
struct Tool {
    int command;
    const char* art;  // wxArtID
};

constexpr Tool kTools[] = {
    {kCmdFileNew, wxART_NEW},
    {kCmdFileOpen, wxART_FILE_OPEN},
    {kCmdFileSave, wxART_FILE_SAVE},
    {0, nullptr},
    {kCmdNewServer, wxART_HARDDISK},
    {kCmdNewGroup, wxART_FOLDER},
    {kCmdNewItem, wxART_NORMAL_FILE},
    {kCmdProperties, wxART_REPORT_VIEW},
    {0, nullptr},
    {kCmdEditCut, wxART_CUT},
    {kCmdEditCopy, wxART_COPY},
    {kCmdEditPaste, wxART_PASTE},
    {kCmdDelete, wxART_DELETE},
};

constexpr int kToolSize = 16;

}  // namespace

wxString MenuText(unsigned menu, int command) {
    return LoadText(system::MenuTextId(menu, static_cast<unsigned>(command)));
}

wxString CommandPrompt(int command) {
    return PromptLine(command, 0);
}

wxString CommandTooltip(int command) {
    return PromptLine(command, 1);
}

wxMenuBar* CreateMainMenuBar() {
    auto* bar = new wxMenuBar;
    for (const Entry& popup : kMenuBar) {
        bar->Append(BuildMenu(kMainMenu, popup.items), MenuText(kMainMenu, popup.id));
    }
    return bar;
}

// About uses the same command as in the Help menu, but its text is looked up under kTrayMenu, so
// the two can be worded differently.
wxMenu* CreateTrayMenu() {
    return BuildMenu(kTrayMenu, kTrayItems);
}

// Keys produce the same item ids as the menus, so a shortcut takes the same route as a menu
// choice. Several commands have two keys, such as Ctrl+C and Ctrl+Insert for copy. The table keeps
// its own copy of the local array.
wxAcceleratorTable MainAccelerators() {
    const auto key = [](int flags, int code, int command) {
        return wxAcceleratorEntry(flags, code, MenuItemId(command));
    };
    const wxAcceleratorEntry entries[] = {
        key(wxACCEL_CTRL, 'C', kCmdEditCopy),        key(wxACCEL_CTRL, WXK_INSERT, kCmdEditCopy),
        key(wxACCEL_CTRL, 'X', kCmdEditCut),         key(wxACCEL_SHIFT, WXK_DELETE, kCmdEditCut),
        key(wxACCEL_CTRL, 'V', kCmdEditPaste),       key(wxACCEL_SHIFT, WXK_INSERT, kCmdEditPaste),
        key(wxACCEL_NORMAL, WXK_DELETE, kCmdDelete), key(wxACCEL_CTRL, 'N', kCmdFileNew),
        key(wxACCEL_CTRL, 'O', kCmdFileOpen),        key(wxACCEL_CTRL, 'S', kCmdFileSave),
        key(wxACCEL_NORMAL, WXK_F6, kCmdNextPane),   key(wxACCEL_SHIFT, WXK_F6, kCmdPreviousPane),
        key(wxACCEL_CTRL, 'Z', kCmdEditUndo),        key(wxACCEL_ALT, WXK_BACK, kCmdEditUndo),
    };
    return wxAcceleratorTable(static_cast<int>(std::size(entries)), entries);
}

void AddMainTools(wxToolBar& toolbar) {
    // The size has to be set before tools are added, and the bitmaps below are requested in the
    // same size.
    toolbar.SetToolBitmapSize(wxSize(kToolSize, kToolSize));
    for (const Tool& tool : kTools) {
        if (tool.art == nullptr) {
            toolbar.AddSeparator();
            continue;
        }
        const wxBitmap bitmap =
            wxArtProvider::GetBitmap(tool.art, wxART_TOOLBAR, wxSize(kToolSize, kToolSize));
        toolbar.AddTool(MenuItemId(tool.command), wxString(), bitmap, CommandTooltip(tool.command),
                        wxITEM_NORMAL);
        toolbar.SetToolLongHelp(MenuItemId(tool.command), CommandPrompt(tool.command));
    }
    // Realize lays out the tools added above and must come after them. Existing tools are not
    // removed here, so a caller that refills the toolbar must clear it first.
    toolbar.Realize();
}

}  // namespace torvik::ui
