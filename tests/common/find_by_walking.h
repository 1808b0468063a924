// File: tests/common/find_by_walking.h
//
// The reference answer for CVDocument::FindItem: the first item whose ItemID matches without
// regard to case, walking servers, groups and items in list order. Tests compare the index
// with it; the benchmark measures what the index saves over it.
#pragma once

#include <string_view>

#include "app/case_fold.h"
#include "app/document.h"
#include "app/group.h"
#include "app/item.h"
#include "app/server.h"

namespace torvik::test {

inline app::CVItem* FindByWalking(const app::CVDocument& document, std::wstring_view itemId) {
    for (app::CVServer* s = document.FirstServer(); s != nullptr; s = s->Next()) {
        for (app::CVGroup* g = s->FirstGroup(); g != nullptr; g = g->Next()) {
            for (app::CVItem* i = g->FirstItem(); i != nullptr; i = i->Next()) {
                if (app::EqualsIgnoreCase(i->ItemID(), itemId)) {
                    return i;
                }
            }
        }
    }
    return nullptr;
}

}  // namespace torvik::test
