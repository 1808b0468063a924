/*
 * Supplies a connector that does nothing, so the project model works with no client layer behind
 * it. The one object holds no state and is built on the first call.
 */
#include "app/server_connector.h"

namespace torvik::app {
namespace {

class NullConnector final : public IServerConnector {
public:
    void ConnectWithGroups(CVServer&) override {}
    void DisconnectWithGroups(CVServer&) override {}
    void AddItems(CVGroup&, std::span<CVItem* const>) override {}
    void RemoveItems(CVGroup&, std::span<CVItem* const>) override {}
    void AddGroup(CVServer&, CVGroup&) override {}
    void ReAddItems(CVGroup&) override {}
    // Null tells the caller that the server refused.
    CVGroup* CloneGroup(CVGroup&) override { return nullptr; }
    void RemoveGroup(CVGroup&) override {}
    void ReleaseServer(CVServer&) override {}
};

}  // namespace

IServerConnector& NullServerConnector() {
    static NullConnector s_connector;
    return s_connector;
}

}  // namespace torvik::app
