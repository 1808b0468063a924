/*
 * Converts operator text using one copy of the item's value, so the chosen type and the array
 * template agree.
 */
#include "opcclient/write_values.h"

#include "app/values.h"

namespace torvik::opcclient {

std::optional<com::Variant> MapWriteText(const app::CVItem& item, std::wstring_view text) {
    com::Variant current;
    if (com::FAILED(item.CopyValue(&current))) {
        return std::nullopt;
    }
    const com::VARTYPE target = current.vt != com::VT_EMPTY ? current.vt : item.DataType();
    // VT_ARRAY is a flag bit: VT_ARRAY | VT_R8 takes this branch.
    if ((target & com::VT_ARRAY) != 0) {
        return app::ArrayFromText(text, current);
    }
    return app::ValueFromText(text, target);
}

}  // namespace torvik::opcclient
