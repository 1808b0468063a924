// File: opcserver/error_text.h
//
// The texts IOPCServer::GetErrorString and IOPCCommon::GetErrorString give for the codes an
// OPC DA server returns. English only: every locale the server offers gets the same text.
#pragma once

#include <optional>
#include <string>

#include "platform/com/hresult.h"

namespace torvik::opcserver {

// The text of `code`, or nothing for a code the server cannot name.
std::optional<std::wstring> ErrorText(com::HRESULT code);

}  // namespace torvik::opcserver
