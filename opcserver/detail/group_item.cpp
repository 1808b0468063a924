/*
 * Decides from the type codes alone, without a value at hand, whether an item can be delivered in
 * a requested type.
 */
#include "opcserver/detail/group_item.h"

namespace torvik::opcserver::detail {

using namespace com;

namespace {

bool IsConvertibleElement(VARTYPE element) {
    switch (element) {
        case VT_I1:
        case VT_I2:
        case VT_I4:
        case VT_I8:
        case VT_UI1:
        case VT_UI2:
        case VT_UI4:
        case VT_UI8:
        case VT_INT:
        case VT_UINT:
        case VT_R4:
        case VT_R8:
        case VT_CY:
        case VT_DATE:
        case VT_BSTR:
        case VT_BOOL:
        case VT_ERROR:
            return true;
        default:
            return false;
    }
}

}  // namespace

bool IsDeliverableType(VARTYPE requested, VARTYPE canonical) {
    // Equal types pass before the element list is consulted, so a canonical type missing there can
    // still be requested as itself.
    if (requested == VT_EMPTY || requested == canonical)
        return true;
    if ((requested & ~(VT_ARRAY | VT_TYPEMASK)) != 0)
        return false;  // by-reference, vectors
    // An item without a type yet (VT_EMPTY) may later hold a scalar or an array.
    if (canonical != VT_EMPTY && (requested & VT_ARRAY) != (canonical & VT_ARRAY))
        return false;
    // VT_ARRAY | VT_R4 for a canonical VT_ARRAY | VT_R8 gets this far and passes, as VT_R4 is
    // listed.
    return IsConvertibleElement(requested & VT_TYPEMASK);
}

}  // namespace torvik::opcserver::detail
