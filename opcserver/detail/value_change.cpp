/*
 * Decides whether a new sample of an item is worth reporting against the one before it. Quality is
 * compared first; then an analog item under a dead band is compared as numbers. Where no band
 * applies, or a value has no number, exact equality decides.
 */
#include "opcserver/detail/value_change.h"

#include <cmath>
#include <cstring>

#include "platform/com/bstr.h"
#include "platform/com/safearray.h"
#include "platform/com/variant.h"

namespace torvik::opcserver::detail {

using namespace com;

namespace {

bool SameArray(const SAFEARRAY* a, const SAFEARRAY* b) {
    if (a == nullptr || b == nullptr)
        return a == b;
    // The shapes must agree first, so that the byte comparison below covers the same length in
    // both arrays.
    if (a->cDims != b->cDims || a->cbElements != b->cbElements)
        return false;
    for (USHORT d = 0; d < a->cDims; ++d)
        if (a->rgsabound[d].cElements != b->rgsabound[d].cElements ||
            a->rgsabound[d].lLbound != b->rgsabound[d].lLbound)
            return false;
    return std::memcmp(a->pvData, b->pvData, SafeArrayElementCount(a) * a->cbElements) == 0;
}

bool AsDouble(const VARIANT& value, double* number) {
    // Texts are kept out even though VariantChangeType could read a number from "12"; they are
    // compared exactly.
    if ((value.vt & VT_ARRAY) != 0 || value.vt == VT_BSTR)
        return false;
    Variant converted;
    if (FAILED(VariantChangeType(&converted, &value, 0, VT_R8)))
        return false;
    *number = converted.dblVal;
    return true;
}

}  // namespace

bool SameValue(const VARIANT& a, const VARIANT& b) {
    if (a.vt != b.vt)
        return false;
    if ((a.vt & VT_ARRAY) != 0) {
        const VARTYPE element = a.vt & VT_TYPEMASK;
        // Elements of these two types hold pointers, so comparing bytes would compare addresses,
        // not contents.
        return element != VT_BSTR && element != VT_VARIANT && SameArray(a.parray, b.parray);
    }
    switch (a.vt) {
        case VT_EMPTY:
        case VT_NULL:
            return true;
        case VT_BSTR:
            return BstrView(a.bstrVal) == BstrView(b.bstrVal);
        // The types are already known to be equal, so signed and unsigned values can share one
        // comparison of the same bits.
        case VT_I1:
        case VT_UI1:
            return a.bVal == b.bVal;
        case VT_I2:
        case VT_UI2:
        case VT_BOOL:
            return a.iVal == b.iVal;
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
        case VT_ERROR:
            return a.lVal == b.lVal;
        case VT_R4:
            return a.fltVal == b.fltVal;
        default:  // eight-byte values: I8, UI8, R8, CY, DATE
            return a.llVal == b.llVal;
    }
}

bool IsDataChange(const ItemDescription& item, float deadbandPercent, const VARIANT& before,
                  WORD qualityBefore, const VARIANT& now, WORD qualityNow) {
    if (qualityBefore != qualityNow)
        return true;
    double old = 0.0;
    double current = 0.0;
    if (item.euType == opc::OPC_ANALOG && deadbandPercent > 0.0f && AsDouble(before, &old) &&
        AsDouble(now, &current)) {
        // With a range of 0 to 200 and 5 percent the band is 10: a move from 50 to 60 is no
        // change, one to 60.5 is.
        const double band = deadbandPercent / 100.0 * std::fabs(item.euHigh - item.euLow);
        return std::fabs(current - old) > band;
    }
    return !SameValue(before, now);
}

}  // namespace torvik::opcserver::detail
