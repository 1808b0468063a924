// File: platform/com/categories.h
//
// Component categories: classes say which categories they implement (OPC servers of a given
// OPC DA version) and which they require of their clients. ICatInformation, answered
// by the component categories manager (CLSID_StdComponentCategoriesMgr, created through
// CoCreateInstanceEx), lists the classes of given categories.
//
//   ComPtr<IEnumGUID> classes;
//   HRESULT hr = catInfo->EnumClassesOfCategories(1, &CATID_OPCDAServer20, 0, nullptr,
//                                                 classes.ReleaseAndGetAddressOf());
#pragma once

#include "platform/com/enumerators.h"
#include "platform/com/unknown.h"

namespace torvik::com {

using REFCATID = const CATID&;

// Published codes of the categories manager.
inline constexpr HRESULT CAT_E_CATIDNOEXIST = hr(0x80040160u);
inline constexpr HRESULT CAT_E_NODESCRIPTION = hr(0x80040161u);

// Passed as a count to EnumClassesOfCategories or IsClassOfCategories: "whatever the class
// implements (or requires)".
inline constexpr ULONG kAnyCategories = static_cast<ULONG>(-1);

// Longest category description kept, including the terminator.
inline constexpr int kCategoryDescriptionChars = 128;

struct CATEGORYINFO {
    CATID catid;
    LCID lcid = 0;
    OLECHAR szDescription[kCategoryDescriptionChars] = {};
};

class IEnumCATEGORYINFO : public IUnknown {
public:
    static constexpr IID kIid{0x0002E011, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

    [[nodiscard]] virtual HRESULT Next(ULONG count, CATEGORYINFO* out, ULONG* fetched) = 0;
    [[nodiscard]] virtual HRESULT Skip(ULONG count) = 0;
    [[nodiscard]] virtual HRESULT Reset() = 0;
    [[nodiscard]] virtual HRESULT Clone(IEnumCATEGORYINFO** copy) = 0;

protected:
    ~IEnumCATEGORYINFO() = default;
};

class ICatInformation : public IUnknown {
public:
    static constexpr IID kIid{0x0002E013, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

    // Every registered category with its description.
    [[nodiscard]] virtual HRESULT EnumCategories(LCID lcid, IEnumCATEGORYINFO** categories) = 0;
    // The description of a category in task memory; CAT_E_CATIDNOEXIST for an unknown one.
    [[nodiscard]] virtual HRESULT GetCategoryDesc(REFCATID catid, LCID lcid,
                                                  LPWSTR* description) = 0;
    // Classes that implement at least one of `implemented` (any class with kAnyCategories)
    // and require nothing outside `required` (requirements ignored with kAnyCategories).
    // A count of 0 for `implemented` is invalid.
    [[nodiscard]] virtual HRESULT EnumClassesOfCategories(ULONG implementedCount,
                                                          const CATID* implemented,
                                                          ULONG requiredCount,
                                                          const CATID* required,
                                                          IEnumGUID** classes) = 0;
    // S_OK when the class would be listed by EnumClassesOfCategories, S_FALSE when not.
    [[nodiscard]] virtual HRESULT IsClassOfCategories(REFCLSID clsid, ULONG implementedCount,
                                                      const CATID* implemented, ULONG requiredCount,
                                                      const CATID* required) = 0;
    [[nodiscard]] virtual HRESULT EnumImplCategoriesOfClass(REFCLSID clsid,
                                                            IEnumGUID** categories) = 0;
    [[nodiscard]] virtual HRESULT EnumReqCategoriesOfClass(REFCLSID clsid,
                                                           IEnumGUID** categories) = 0;

protected:
    ~ICatInformation() = default;
};

inline constexpr const IID& IID_ICatInformation = ICatInformation::kIid;
inline constexpr const IID& IID_IEnumCATEGORYINFO = IEnumCATEGORYINFO::kIid;

inline constexpr CLSID CLSID_StdComponentCategoriesMgr{
    0x0002E005, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

class ClassRegistry;

// A new component categories manager answering from `registry`, which outlives it. The
// registry registers it as CLSID_StdComponentCategoriesMgr; callers create it through
// CoCreateInstanceEx.
ComPtr<ICatInformation> MakeComponentCategoriesManager(const ClassRegistry& registry);

}  // namespace torvik::com
