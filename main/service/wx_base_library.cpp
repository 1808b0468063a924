#include "main/service/wx_base_library.h"

#include <wx/init.h>

namespace torvik::service {

struct WxBaseLibrary::Scope {
    // Without it the profile still works, only wx asserts on standard error.
    wxInitializer initializer;
};

WxBaseLibrary::WxBaseLibrary() : m_scope(std::make_unique<Scope>()) {}

WxBaseLibrary::~WxBaseLibrary() = default;

}  // namespace torvik::service
