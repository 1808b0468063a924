/*
 * Carries the hub's start-up calls and tag table over to the toolkit's free functions. The class
 * keeps no state of its own; each method converts its arguments, makes one toolkit call and either
 * translates the result or drops it where the interface has no way to return one.
 */
#include "hub/toolkit_hub_server.h"

#include <string>

#include "toolkit/opc_toolkit.h"

namespace torvik::hub {

void ToolkitHubServer::UpdateRegistry(const com::GUID& clsid, std::string_view progId,
                                      std::string_view description, std::string_view programPath) {
    // A string_view need not end in a null character, so each text is copied into a string first.
    // The temporaries live until the call returns.
    static_cast<void>(toolkit::UpdateRegistry(clsid, std::string(progId).c_str(),
                                              std::string(description).c_str(),
                                              std::string(programPath).c_str()));
}

void ToolkitHubServer::EnableWriteNotification(app::HubWriteCallbackFunction callback,
                                               bool convert) {
    toolkit::EnableWriteNotification(callback, convert ? com::TRUE : com::FALSE);
}

void ToolkitHubServer::SetVendorInfo(std::string_view vendor) {
    toolkit::SetVendorInfo(std::string(vendor).c_str());
}

bool ToolkitHubServer::InitOPCServer(const com::GUID& clsid, com::DWORD updateRate) {
    // Compared with FALSE because a Windows-style BOOL may use any nonzero value for true.
    return toolkit::InitOPCServer(clsid, updateRate) != com::FALSE;
}

void ToolkitHubServer::UninitOPCServer() {
    toolkit::UninitOPCServer();
}

app::TagHandle ToolkitHubServer::CreateTag(std::string_view name, const com::VARIANT& value,
                                           com::WORD quality, bool writable, void* userData) {
    return toolkit::CreateTag(std::string(name).c_str(), value, quality,
                              writable ? com::TRUE : com::FALSE, userData);
}

void ToolkitHubServer::UpdateTag(app::TagHandle tag, const com::VARIANT& value, com::WORD quality,
                                 com::FILETIME timestamp) {
    // An unknown tag (one the toolkit refused to create) changes nothing.
    static_cast<void>(toolkit::UpdateTagWithTimeStamp(tag, value, quality, timestamp));
}

void ToolkitHubServer::RemoveTag(app::TagHandle tag) {
    static_cast<void>(toolkit::RemoveTag(tag));
}

}  // namespace torvik::hub
