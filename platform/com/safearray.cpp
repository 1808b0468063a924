/*
 * Builds, copies, indexes and destroys multi-dimensional arrays whose descriptor and element block
 * are separate heap allocations. Creation fills the descriptor first, because the block is sized
 * from the bounds and element size stored there; destruction runs the other way, elements and
 * block before descriptor. The feature bits set at allocation decide how elements are copied and
 * cleared, through one element kind that the copy, get, put and destroy paths share. The lock
 * count in the descriptor makes both destroy steps refuse while it is above zero, and element
 * access raises it around each copy.
 */
#include "platform/com/safearray.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/com/bstr.h"
#include "platform/com/task_memory.h"
#include "platform/com/unknown.h"
#include "platform/com/variant.h"

namespace torvik::com {
namespace {

// The hidden prefix before each descriptor. Its size keeps the descriptor as aligned as the
// allocation itself; the element VARTYPE sits in its last four bytes, next to the descriptor.
constexpr std::size_t kPrefixBytes = 16;
constexpr std::size_t kVartypeOffset = kPrefixBytes - sizeof(DWORD);

// Feature bits that say the element block is not ours to free.
constexpr USHORT kForeignData = FADF_AUTO | FADF_STATIC | FADF_EMBEDDED;

// The descriptor's bounds, read through a pointer because the declared array has one entry.
SAFEARRAYBOUND* Bounds(SAFEARRAY* psa) {
    return psa->rgsabound;
}
const SAFEARRAYBOUND* Bounds(const SAFEARRAY* psa) {
    return psa->rgsabound;
}

// Steps back from the descriptor to the start of its allocation, which is the pointer the heap
// must be given. It holds only for descriptors that were allocated with the prefix.
std::byte* PrefixOf(const SAFEARRAY* psa) {
    return reinterpret_cast<std::byte*>(const_cast<SAFEARRAY*>(psa)) - kPrefixBytes;
}

// Counts from the offset of the bounds rather than from sizeof(SAFEARRAY), which already includes
// one bound and would count it twice.
std::size_t DescriptorBytes(UINT cDims) {
    return offsetof(SAFEARRAY, rgsabound) + std::size_t{cDims} * sizeof(SAFEARRAYBOUND);
}

// The bits for owning types are what KindOf later reads, so a type that needs freeing or reference
// counting must get its bit here. Without it, its elements would be copied as raw bytes and
// dropped without release.
USHORT FeaturesOf(VARTYPE vt) {
    switch (vt) {
        case VT_BSTR:
            return FADF_HAVEVARTYPE | FADF_BSTR;
        case VT_VARIANT:
            return FADF_HAVEVARTYPE | FADF_VARIANT;
        case VT_UNKNOWN:
            return FADF_HAVEVARTYPE | FADF_UNKNOWN;
        case VT_DISPATCH:
            return FADF_HAVEVARTYPE | FADF_DISPATCH;
        default:
            return FADF_HAVEVARTYPE;
    }
}

// The size of the element block; false when it would not fit in memory at all.
bool ElementBlockBytes(const SAFEARRAY* psa, std::size_t* bytes) {
    std::size_t total = psa->cbElements;
    for (UINT i = 0; i < psa->cDims; ++i) {
        // The division tests for overflow before multiplying, and a zero count is kept out of it.
        // With 8-byte elements and bounds of 3 and 2 the total goes 8, 24, 48; a zero length makes
        // it 0.
        const std::size_t count = Bounds(psa)[i].cElements;
        if (count != 0 && total > std::numeric_limits<std::size_t>::max() / count)
            return false;
        total *= count;
    }
    *bytes = total;
    return true;
}

enum class ElementKind { kPlain, kBstr, kVariant, kInterface };

// Works from the feature bits, not the recorded VARTYPE, so it also suits a descriptor that
// carries no type. IUnknown and IDispatch elements share one kind because both need just AddRef
// and Release.
ElementKind KindOf(const SAFEARRAY* psa) {
    if (psa->fFeatures & FADF_BSTR)
        return ElementKind::kBstr;
    if (psa->fFeatures & FADF_VARIANT)
        return ElementKind::kVariant;
    if (psa->fFeatures & (FADF_UNKNOWN | FADF_DISPATCH))
        return ElementKind::kInterface;
    return ElementKind::kPlain;
}

// Releases what one slot owns and leaves BSTR and interface slots null, so clearing the same slot
// again does no harm. That matters for blocks that stay attached after SafeArrayDestroyData.
void ClearElement(ElementKind kind, void* element) {
    switch (kind) {
        case ElementKind::kBstr: {
            auto* text = static_cast<BSTR*>(element);
            SysFreeString(*text);
            *text = nullptr;
            break;
        }
        case ElementKind::kVariant:
            // Elements of an array we own are never locked arrays of their own in use.
            (void)VariantClear(static_cast<VARIANT*>(element));
            break;
        case ElementKind::kInterface: {
            auto* unknown = static_cast<IUnknown**>(element);
            if (*unknown != nullptr)
                (*unknown)->Release();
            *unknown = nullptr;
            break;
        }
        case ElementKind::kPlain:
            break;
    }
}

// Copies one element into zeroed or cleared storage.
HRESULT CopyElement(ElementKind kind, const void* from, void* to, ULONG size) {
    switch (kind) {
        case ElementKind::kBstr: {
            const BSTR text = *static_cast<const BSTR*>(from);
            BSTR copy = nullptr;
            if (text != nullptr) {
                // The length is passed explicitly because a BSTR may contain embedded zeros, where
                // a copy up to the terminator would cut it short. A null BSTR stays null instead
                // of becoming an empty string.
                copy = SysAllocStringLen(text, SysStringLen(text));
                if (copy == nullptr)
                    return E_OUTOFMEMORY;
            }
            *static_cast<BSTR*>(to) = copy;
            return S_OK;
        }
        case ElementKind::kVariant: {
            auto* target = static_cast<VARIANT*>(to);
            // The target may hold arbitrary bytes when a caller's buffer is passed in, and
            // VariantCopy would treat them as an old value to release. Initialising first prevents
            // that, but also means a live value there is not freed.
            VariantInit(target);
            return VariantCopy(target, static_cast<const VARIANT*>(from));
        }
        case ElementKind::kInterface: {
            IUnknown* unknown = *static_cast<IUnknown* const*>(from);
            if (unknown != nullptr)
                unknown->AddRef();
            *static_cast<IUnknown**>(to) = unknown;
            return S_OK;
        }
        case ElementKind::kPlain:
            std::memcpy(to, from, size);
            return S_OK;
    }
    // Each enumerator returns inside the switch, so this is reached only by a value outside the
    // enumeration.
    return E_UNEXPECTED;
}

// Turns a 1-based dimension number into a slot of the reversed bounds. With two dimensions, nDim 1
// gives slot 1 and nDim 2 gives slot 0; zero is rejected before the subtraction could index past
// the end.
HRESULT BoundOfDimension(const SAFEARRAY* psa, UINT nDim, const SAFEARRAYBOUND** bound) {
    if (psa == nullptr || bound == nullptr)
        return E_INVALIDARG;
    if (nDim == 0 || nDim > psa->cDims)
        return DISP_E_BADINDEX;
    *bound = &Bounds(psa)[psa->cDims - nDim];
    return S_OK;
}

}  // namespace

// The zero result doubles as the validity test for element types in SafeArrayAllocDescriptorEx, so
// adding a type here makes it creatable. An added type that owns memory also needs handling in
// FeaturesOf, KindOf, ClearElement and CopyElement.
ULONG SafeArrayElementSize(VARTYPE vt) {
    switch (vt) {
        case VT_I1:
        case VT_UI1:
            return 1;
        case VT_I2:
        case VT_UI2:
        case VT_BOOL:
            return 2;
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT:
        case VT_R4:
        case VT_ERROR:
            return 4;
        case VT_I8:
        case VT_UI8:
        case VT_R8:
        case VT_CY:
        case VT_DATE:
            return 8;
        case VT_BSTR:
            return sizeof(BSTR);
        case VT_UNKNOWN:
        case VT_DISPATCH:
            return sizeof(IUnknown*);
        case VT_VARIANT:
            return sizeof(VARIANT);
        case VT_DECIMAL:
            return sizeof(DECIMAL);
        default:
            return 0;
    }
}

HRESULT SafeArrayAllocDescriptorEx(VARTYPE vt, UINT cDims, SAFEARRAY** ppsaOut) {
    if (ppsaOut == nullptr)
        return E_POINTER;
    *ppsaOut = nullptr;
    const ULONG elementSize = SafeArrayElementSize(vt);
    if (elementSize == 0)
        return DISP_E_BADVARTYPE;
    // The descriptor stores the dimension count as a USHORT, so a larger count would be truncated
    // by the cast below and disagree with the space allocated.
    if (cDims == 0 || cDims > std::numeric_limits<USHORT>::max())
        return E_INVALIDARG;
    auto* prefix = static_cast<std::byte*>(CoTaskMemAlloc(kPrefixBytes + DescriptorBytes(cDims)));
    if (prefix == nullptr)
        return E_OUTOFMEMORY;
    // Zeroing gives a lock count of 0 and a null pvData, so a descriptor whose data was never
    // allocated can already go through SafeArrayDestroy.
    std::memset(prefix, 0, kPrefixBytes + DescriptorBytes(cDims));
    // Widened to a DWORD so that all four bytes before the descriptor are defined;
    // SafeArrayGetVartype reads back the same width.
    const DWORD recorded = vt;
    std::memcpy(prefix + kVartypeOffset, &recorded, sizeof(recorded));
    auto* psa = reinterpret_cast<SAFEARRAY*>(prefix + kPrefixBytes);
    psa->cDims = static_cast<USHORT>(cDims);
    psa->fFeatures = FeaturesOf(vt);
    psa->cbElements = elementSize;
    *ppsaOut = psa;
    return S_OK;
}

// Needs the bounds and cbElements to be final, since the block is sized from them. An empty array
// still gets a one-byte block, so pvData is non-null on success and a null from calloc can only
// mean failure. The previous pvData is overwritten without being freed.
HRESULT SafeArrayAllocData(SAFEARRAY* psa) {
    if (psa == nullptr)
        return E_INVALIDARG;
    std::size_t bytes = 0;
    if (!ElementBlockBytes(psa, &bytes))
        return E_OUTOFMEMORY;
    // calloc rather than malloc and memset: a huge block from untrusted bounds then costs
    // address space only, not touched pages. The task allocator frees it (it is the C heap).
    void* data = std::calloc(bytes == 0 ? 1 : bytes, 1);
    if (data == nullptr)
        return E_OUTOFMEMORY;
    psa->pvData = data;
    return S_OK;
}

SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT cDims, const SAFEARRAYBOUND* rgsabound) {
    if (rgsabound == nullptr)
        return nullptr;
    SAFEARRAY* psa = nullptr;
    if (FAILED(SafeArrayAllocDescriptorEx(vt, cDims, &psa)))
        return nullptr;
    // Reverses the caller's order into storage order. Bounds {3, 0}, {2, 0} end up as rgsabound[1]
    // = {3, 0} and rgsabound[0] = {2, 0}.
    for (UINT i = 0; i < cDims; ++i)
        Bounds(psa)[cDims - 1 - i] = rgsabound[i];
    // On failure pvData is still null, so only the descriptor has to be given back.
    if (FAILED(SafeArrayAllocData(psa))) {
        (void)SafeArrayDestroyDescriptor(psa);
        return nullptr;
    }
    return psa;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lLbound, ULONG cElements) {
    const SAFEARRAYBOUND bound{cElements, lLbound};
    return SafeArrayCreate(vt, 1, &bound);
}

// Elements are cleared before the block goes, while their pointers can still be read. A block
// marked as foreign has its elements cleared too, but is neither freed nor detached, so pvData
// stays set.
HRESULT SafeArrayDestroyData(SAFEARRAY* psa) {
    if (psa == nullptr)
        return E_INVALIDARG;
    if (psa->cLocks > 0)
        return DISP_E_ARRAYISLOCKED;
    if (psa->pvData == nullptr)
        return S_OK;
    const ElementKind kind = KindOf(psa);
    if (kind != ElementKind::kPlain) {
        auto* element = static_cast<std::byte*>(psa->pvData);
        // The count comes from the current bounds, so they must still describe the block as it was
        // allocated.
        const std::size_t count = SafeArrayElementCount(psa);
        for (std::size_t i = 0; i < count; ++i, element += psa->cbElements)
            ClearElement(kind, element);
    }
    if ((psa->fFeatures & kForeignData) == 0) {
        CoTaskMemFree(psa->pvData);
        psa->pvData = nullptr;
    }
    return S_OK;
}

HRESULT SafeArrayDestroyDescriptor(SAFEARRAY* psa) {
    if (psa == nullptr)
        return E_INVALIDARG;
    if (psa->cLocks > 0)
        return DISP_E_ARRAYISLOCKED;
    // The allocation starts at the hidden prefix, so freeing psa itself would hand the heap a
    // pointer it never returned. pvData is not looked at here, and a block still attached would
    // leak.
    CoTaskMemFree(PrefixOf(psa));
    return S_OK;
}

HRESULT SafeArrayDestroy(SAFEARRAY* psa) {
    if (psa == nullptr)
        return S_OK;
    // A locked array stops here with nothing released, leaving it fully usable. Reversing the two
    // steps would lose the only pointer to the element block.
    TORVIK_RETURN_IF_FAILED(SafeArrayDestroyData(psa));
    return SafeArrayDestroyDescriptor(psa);
}

HRESULT SafeArrayCopy(const SAFEARRAY* psa, SAFEARRAY** ppsaOut) {
    if (ppsaOut == nullptr)
        return E_INVALIDARG;
    *ppsaOut = nullptr;
    if (psa == nullptr)
        return S_OK;
    VARTYPE vt = VT_EMPTY;
    TORVIK_RETURN_IF_FAILED(SafeArrayGetVartype(psa, &vt));
    SAFEARRAY* copy = nullptr;
    // The copy gets fresh feature bits from its type instead of the source's, so flags such as
    // FADF_STATIC do not carry over and the copy owns its block.
    TORVIK_RETURN_IF_FAILED(SafeArrayAllocDescriptorEx(vt, psa->cDims, &copy));
    // Taken from the source so that both blocks are walked with the same stride, even if the
    // source's size differs from the default for its type. It must be set before the block is
    // allocated.
    copy->cbElements = psa->cbElements;
    // Both descriptors store bounds reversed, so a straight copy keeps the order.
    std::memcpy(Bounds(copy), Bounds(psa), std::size_t{psa->cDims} * sizeof(SAFEARRAYBOUND));
    HRESULT hr = SafeArrayAllocData(copy);
    // A source without an element block yields a copy with the same bounds and zeroed elements.
    if (SUCCEEDED(hr) && psa->pvData != nullptr) {
        const ElementKind kind = KindOf(copy);
        const auto* from = static_cast<const std::byte*>(psa->pvData);
        auto* to = static_cast<std::byte*>(copy->pvData);
        const std::size_t count = SafeArrayElementCount(psa);
        for (std::size_t i = 0; i < count && SUCCEEDED(hr); ++i) {
            hr = CopyElement(kind, from, to, psa->cbElements);
            from += psa->cbElements;
            to += psa->cbElements;
        }
    }
    if (FAILED(hr)) {
        // Elements not reached are still zero, which destroys cleanly.
        (void)SafeArrayDestroy(copy);
        return hr;
    }
    *ppsaOut = copy;
    return S_OK;
}

UINT SafeArrayGetDim(const SAFEARRAY* psa) {
    return psa == nullptr ? 0 : psa->cDims;
}

UINT SafeArrayGetElemsize(const SAFEARRAY* psa) {
    return psa == nullptr ? 0 : psa->cbElements;
}

HRESULT SafeArrayGetLBound(const SAFEARRAY* psa, UINT nDim, LONG* plLbound) {
    const SAFEARRAYBOUND* bound = nullptr;
    TORVIK_RETURN_IF_FAILED(BoundOfDimension(psa, nDim, &bound));
    if (plLbound == nullptr)
        return E_INVALIDARG;
    *plLbound = bound->lLbound;
    return S_OK;
}

HRESULT SafeArrayGetUBound(const SAFEARRAY* psa, UINT nDim, LONG* plUbound) {
    const SAFEARRAYBOUND* bound = nullptr;
    TORVIK_RETURN_IF_FAILED(BoundOfDimension(psa, nDim, &bound));
    if (plUbound == nullptr)
        return E_INVALIDARG;
    *plUbound = static_cast<LONG>(static_cast<std::int64_t>(bound->lLbound) + bound->cElements - 1);
    return S_OK;
}

HRESULT SafeArrayGetVartype(const SAFEARRAY* psa, VARTYPE* pvt) {
    if (psa == nullptr || pvt == nullptr)
        return E_INVALIDARG;
    // The prefix is read only when the flag says a type was recorded; a descriptor without the
    // flag may have no prefix in front of it.
    if (psa->fFeatures & FADF_HAVEVARTYPE) {
        DWORD recorded = 0;
        std::memcpy(&recorded, PrefixOf(psa) + kVartypeOffset, sizeof(recorded));
        *pvt = static_cast<VARTYPE>(recorded);
    } else if (psa->fFeatures & FADF_BSTR) {
        *pvt = VT_BSTR;
    } else if (psa->fFeatures & FADF_UNKNOWN) {
        *pvt = VT_UNKNOWN;
    } else if (psa->fFeatures & FADF_DISPATCH) {
        *pvt = VT_DISPATCH;
    } else if (psa->fFeatures & FADF_VARIANT) {
        *pvt = VT_VARIANT;
    } else {
        return E_INVALIDARG;
    }
    return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY* psa) {
    if (psa == nullptr)
        return E_INVALIDARG;
    if (psa->cLocks >= kMaxSafeArrayLocks)
        return E_UNEXPECTED;
    // Locks nest: each successful call needs its own SafeArrayUnlock before the array can be
    // destroyed.
    ++psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY* psa) {
    if (psa == nullptr)
        return E_INVALIDARG;
    // Checked first because the unsigned count would wrap from 0 to its maximum and leave the
    // array locked.
    if (psa->cLocks == 0)
        return E_UNEXPECTED;
    --psa->cLocks;
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY* psa, void** ppvData) {
    if (psa == nullptr || ppvData == nullptr)
        return E_INVALIDARG;
    // The lock is taken before the pointer is handed out, and a failed lock leaves the output
    // untouched.
    TORVIK_RETURN_IF_FAILED(SafeArrayLock(psa));
    *ppvData = psa->pvData;
    return S_OK;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY* psa) {
    return SafeArrayUnlock(psa);
}

// Sums each index, less its lower bound, times the length of the dimensions before it. For bounds
// {3, 0}, {2, 0} and indices {2, 1}, the offset is 2 * 1 + 1 * 3 = 5, which for 2-byte elements is
// byte 10 of 12. The result is not locked, so the caller must keep the array alive while using it.
HRESULT SafeArrayPtrOfIndex(SAFEARRAY* psa, const LONG* rgIndices, void** ppv) {
    if (psa == nullptr || rgIndices == nullptr || ppv == nullptr)
        return E_INVALIDARG;
    std::size_t offset = 0;
    std::size_t stride = 1;
    // rgIndices[0] is the first dimension, the fastest-varying one, kept last in the bounds.
    for (UINT d = 0; d < psa->cDims; ++d) {
        const SAFEARRAYBOUND& bound = Bounds(psa)[psa->cDims - 1 - d];
        // Computed in 64 bits because the difference of two LONG values, such as 2147483647 and
        // -1, does not fit in 32.
        const std::int64_t position = std::int64_t{rgIndices[d]} - bound.lLbound;
        if (position < 0 || position >= std::int64_t{bound.cElements})
            return DISP_E_BADINDEX;
        offset += static_cast<std::size_t>(position) * stride;
        stride *= bound.cElements;
    }
    *ppv = static_cast<std::byte*>(psa->pvData) + offset * psa->cbElements;
    return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY* psa, const LONG* rgIndices, void* pv) {
    if (pv == nullptr)
        return E_INVALIDARG;
    void* element = nullptr;
    TORVIK_RETURN_IF_FAILED(SafeArrayPtrOfIndex(psa, rgIndices, &element));
    TORVIK_RETURN_IF_FAILED(SafeArrayLock(psa));
    // The copy's result is kept until after the unlock, so a failed copy does not leave the array
    // locked.
    const HRESULT hr = CopyElement(KindOf(psa), element, pv, psa->cbElements);
    TORVIK_RETURN_IF_FAILED(SafeArrayUnlock(psa));
    return hr;
}

HRESULT SafeArrayPutElement(SAFEARRAY* psa, const LONG* rgIndices, const void* pv) {
    void* element = nullptr;
    // Also rejects a null array, which has to happen before KindOf reads the descriptor.
    TORVIK_RETURN_IF_FAILED(SafeArrayPtrOfIndex(psa, rgIndices, &element));
    const ElementKind kind = KindOf(psa);
    // For BSTR and interface arrays pv is the value itself, so null is a legal value that empties
    // the slot. For the other kinds pv is an address to read from.
    if (pv == nullptr && kind != ElementKind::kBstr && kind != ElementKind::kInterface)
        return E_INVALIDARG;
    TORVIK_RETURN_IF_FAILED(SafeArrayLock(psa));
    HRESULT hr = S_OK;
    switch (kind) {
        case ElementKind::kBstr: {
            // The value is the BSTR itself; copy before freeing, it may be the element.
            const auto text = static_cast<BSTR>(const_cast<void*>(pv));
            BSTR copy = nullptr;
            if (text != nullptr) {
                copy = SysAllocStringLen(text, SysStringLen(text));
                if (copy == nullptr)
                    hr = E_OUTOFMEMORY;
            }
            // When the allocation failed, the old string stays in place and the element is
            // unchanged.
            if (SUCCEEDED(hr)) {
                ClearElement(kind, element);
                *static_cast<BSTR*>(element) = copy;
            }
            break;
        }
        case ElementKind::kInterface: {
            // The value is the interface pointer itself; AddRef before the old one goes.
            auto* unknown = static_cast<IUnknown*>(const_cast<void*>(pv));
            // If the same pointer is already stored and the array holds its last reference,
            // releasing first would destroy the object about to be stored.
            if (unknown != nullptr)
                unknown->AddRef();
            ClearElement(kind, element);
            *static_cast<IUnknown**>(element) = unknown;
            break;
        }
        case ElementKind::kVariant:
            // No VariantInit here, unlike in CopyElement: the element holds a live value that
            // VariantCopy must release, and wiping it first would leak that value.
            hr = VariantCopy(static_cast<VARIANT*>(element), static_cast<const VARIANT*>(pv));
            break;
        case ElementKind::kPlain:
            std::memcpy(element, pv, psa->cbElements);
            break;
    }
    TORVIK_RETURN_IF_FAILED(SafeArrayUnlock(psa));
    return hr;
}

// The product is not checked for overflow; it fits whenever ElementBlockBytes accepted the same
// bounds with a non-zero element size. Any zero-length dimension makes it 0, so loops over the
// elements do nothing.
std::size_t SafeArrayElementCount(const SAFEARRAY* psa) {
    if (psa == nullptr)
        return 0;
    std::size_t count = 1;
    for (UINT i = 0; i < psa->cDims; ++i)
        count *= Bounds(psa)[i].cElements;
    return count;
}

}  // namespace torvik::com
