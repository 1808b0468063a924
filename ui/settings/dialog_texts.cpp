/*
 * Fetches texts from the string table as wxString, looking each up on every call and caching none.
 */
#include "ui/settings/dialog_texts.h"

#include "platform/system/string_table.h"

namespace torvik::ui {

wxString DialogText(unsigned dialog, unsigned control) {
    return wxString(system::LoadString(system::DialogTextId(dialog, control)));
}

wxString StringText(unsigned id) {
    return wxString(system::LoadString(id));
}

}  // namespace torvik::ui
