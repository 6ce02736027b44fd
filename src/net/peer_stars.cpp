#include "net/peer_stars.h"

#include <string>

#include "platform/numbers.h"
#include "platform/render/mesh.h"
#include "platform/runtime/game_object.h"

void PeerStarController::NetMessages(platform::net::MessageTable<PeerStarController>& t) {
    t.Add(netmsg::kRpcSetRank, &PeerStarController::RpcSetRank);
}

void PeerStarController::Start() {
    const std::string& name = gameObject().name;
    const char* prefix = gameObject().CompareTag("StarP")   ? "pStar"
                         : gameObject().CompareTag("StarE") ? "eStar"
                                                            : nullptr;
    if (prefix && name.rfind(prefix, 0) == 0)
        if (auto n = platform::ParseInt(name.substr(std::string(prefix).size()))) num = *n;
}

void PeerStarController::SendRank(int rank) {
    SendRpc(netmsg::kRpcSetRank, rank);
}

void PeerStarController::RpcSetRank(std::int32_t rank) {
    if (rank - 1 >= num)
        if (auto* r = gameObject().GetComponent<platform::MeshRenderer>()) r->SetEnabled(true);
}
