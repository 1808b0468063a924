/*
 * Answers category queries from a ClassRegistry, keeping no category data of its own. Queries
 * about classes by category go through Filter, which turns the caller's counted arrays into
 * optional lists and lets the registry do the matching; queries about one class's categories go
 * through EnumCategoriesOfClass. Results are copied out of the registry before they are wrapped in
 * enumerators, so a caller walks a snapshot while classes come and go. Out-parameters are set to
 * null before the work starts, so a failed call leaves no stale pointer in them.
 */
#include "platform/com/categories.h"

#include <algorithm>
#include <cwchar>
#include <optional>

#include "platform/com/class_registry.h"
#include "platform/com/detail/guard.h"
#include "platform/com/task_memory.h"

namespace torvik::com {
namespace {

using CategoryInfoEnumerator = VectorEnumerator<IEnumCATEGORYINFO, CopyValueOf<CATEGORYINFO>>;

// Cuts a description to fit the fixed array: with 128 characters of room, a 200-character text
// keeps its first 127 and the terminator goes to index 127. The lcid is only stamped on the
// result; it does not select a translation.
CATEGORYINFO MakeCategoryInfo(const CATID& catid, LCID lcid, const std::wstring& description) {
    CATEGORYINFO info;
    info.catid = catid;
    info.lcid = lcid;
    const std::size_t chars =
        std::min(description.size(), static_cast<std::size_t>(kCategoryDescriptionChars - 1));
    std::wmemcpy(info.szDescription, description.data(), chars);
    info.szDescription[chars] = L'\0';
    return info;
}

// Reads a caller's category list: nothing for kAnyCategories, E_INVALIDARG for a count
// without an array.
HRESULT ReadCategoryList(ULONG count, const CATID* ids, std::optional<std::vector<CATID>>* out) {
    // This test must come first: kAnyCategories is the largest ULONG, so as a real count it would
    // make `ids + count` run far past the array. An empty optional means "do not filter", which
    // differs from a list with no elements.
    if (count == kAnyCategories) {
        out->reset();
        return S_OK;
    }
    if (count > 0 && ids == nullptr)
        return E_INVALIDARG;
    // A count of 0 with a null array gives a present but empty list. As the required list, it
    // admits only classes that require nothing.
    out->emplace(ids, ids + count);
    return S_OK;
}

// Holds the registry by reference, so an instance must be released before the registry is
// destroyed. It has no other state, and each call sees the registrations of that moment.
class ComponentCategoriesManager final : public ICatInformation, public RefCount {
public:
    explicit ComponentCategoriesManager(const ClassRegistry& registry) : m_registry(registry) {}

    [[nodiscard]] HRESULT QueryInterface(REFIID iid, void** object) override {
        return QueryInterfaceAmong<ICatInformation>(this, iid, object);
    }
    ULONG AddRef() override { return AddRefImpl(); }
    ULONG Release() override { return ReleaseImpl(this); }

    [[nodiscard]] HRESULT EnumCategories(LCID lcid, IEnumCATEGORYINFO** categories) override {
        if (categories == nullptr)
            return E_INVALIDARG;
        *categories = nullptr;
        return detail::GuardHresult([&] {
            std::vector<CATEGORYINFO> infos;
            for (const CATID& catid : m_registry.Categories()) {
                // Categories() also returns ids that appear only in a class's lists; those have no
                // registered description and are listed with an empty one.
                infos.push_back(MakeCategoryInfo(
                    catid, lcid, m_registry.CategoryDescription(catid).value_or(std::wstring())));
            }
            *categories = CategoryInfoEnumerator::Create(std::move(infos)).Detach();
            return S_OK;
        });
    }

    // Finds only categories given a description through RegisterCategory. The text is a
    // task-memory copy that the caller frees with CoTaskMemFree.
    [[nodiscard]] HRESULT GetCategoryDesc(REFCATID catid, LCID, LPWSTR* description) override {
        if (description == nullptr)
            return E_INVALIDARG;
        *description = nullptr;
        return detail::GuardHresult([&] {
            const std::optional<std::wstring> text = m_registry.CategoryDescription(catid);
            if (!text)
                return CAT_E_CATIDNOEXIST;
            *description = CoTaskMemStrDup(*text);
            return *description != nullptr ? S_OK : E_OUTOFMEMORY;
        });
    }

    [[nodiscard]] HRESULT EnumClassesOfCategories(ULONG implementedCount, const CATID* implemented,
                                                  ULONG requiredCount, const CATID* required,
                                                  IEnumGUID** classes) override {
        if (classes == nullptr)
            return E_INVALIDARG;
        *classes = nullptr;
        return detail::GuardHresult([&] {
            std::vector<CLSID> found;
            TORVIK_RETURN_IF_FAILED(
                Filter(implementedCount, implemented, requiredCount, required, &found));
            *classes = MakeGuidEnumerator(std::move(found)).Detach();
            return S_OK;
        });
    }

    // Runs the same filter as EnumClassesOfCategories and looks for `clsid` in the result, so the
    // two cannot disagree on the rules. An unregistered class gives S_FALSE, not an error.
    [[nodiscard]] HRESULT IsClassOfCategories(REFCLSID clsid, ULONG implementedCount,
                                              const CATID* implemented, ULONG requiredCount,
                                              const CATID* required) override {
        return detail::GuardHresult([&] {
            std::vector<CLSID> found;
            TORVIK_RETURN_IF_FAILED(
                Filter(implementedCount, implemented, requiredCount, required, &found));
            return std::find(found.begin(), found.end(), clsid) != found.end() ? S_OK : S_FALSE;
        });
    }

    [[nodiscard]] HRESULT EnumImplCategoriesOfClass(REFCLSID clsid,
                                                    IEnumGUID** categories) override {
        return EnumCategoriesOfClass(clsid, &ClassRegistration::implementedCategories, categories);
    }

    [[nodiscard]] HRESULT EnumReqCategoriesOfClass(REFCLSID clsid,
                                                   IEnumGUID** categories) override {
        return EnumCategoriesOfClass(clsid, &ClassRegistration::requiredCategories, categories);
    }

private:
    // Passes a null pointer to the registry for a list that was kAnyCategories, which switches
    // that half of the test off. `found` is written only on success.
    HRESULT Filter(ULONG implementedCount, const CATID* implemented, ULONG requiredCount,
                   const CATID* required, std::vector<CLSID>* found) const {
        // An empty implemented list would match nothing, so the call is a mistake.
        if (implementedCount == 0)
            return E_INVALIDARG;
        std::optional<std::vector<CATID>> implementedList;
        std::optional<std::vector<CATID>> requiredList;
        TORVIK_RETURN_IF_FAILED(ReadCategoryList(implementedCount, implemented, &implementedList));
        TORVIK_RETURN_IF_FAILED(ReadCategoryList(requiredCount, required, &requiredList));
        *found = m_registry.ClassesOfCategories(implementedList ? &*implementedList : nullptr,
                                                requiredList ? &*requiredList : nullptr);
        return S_OK;
    }

    // `list` is a pointer to member that picks the implemented or the required categories, so both
    // public methods share one lookup. FindClass returns a copy, so the list is read without the
    // registry lock.
    HRESULT EnumCategoriesOfClass(REFCLSID clsid, std::vector<CATID> ClassRegistration::*list,
                                  IEnumGUID** categories) const {
        if (categories == nullptr)
            return E_INVALIDARG;
        *categories = nullptr;
        return detail::GuardHresult([&] {
            const std::optional<ClassRegistration> found = m_registry.FindClass(clsid);
            if (!found)
                return REGDB_E_CLASSNOTREG;
            *categories = MakeGuidEnumerator((*found).*list).Detach();
            return S_OK;
        });
    }

    const ClassRegistry& m_registry;
};

}  // namespace

ComPtr<ICatInformation> MakeComponentCategoriesManager(const ClassRegistry& registry) {
    return ComPtr<ICatInformation>::Attach(new ComponentCategoriesManager(registry));
}

}  // namespace torvik::com
