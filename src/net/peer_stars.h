#pragma once
// The star markers beside the board of the networked match, one scene object per round a
// side can win (tag "StarP" for player 1's, "StarE" for player 2's, named "pStar<n>" and
// "eStar<n>"). The host lights a side's first `rank` stars on every device with
// RpcSetRank; each star only knows its own number.
#include <cstdint>

#include "net/net_messages.h"
#include "platform/net/net_object.h"

class PeerStarController : public platform::net::NetBehaviour<PeerStarController> {
  public:
    static constexpr const char* kNetClass = netmsg::kPeerStarController;
    int num = 0;

    template <class V>
    void Fields(V& v) {
        v.Local("num", num);
    }
    static void NetMessages(platform::net::MessageTable<PeerStarController>& t);

    void Start() override;
    /// Host: sends RpcSetRank to every device.
    void SendRank(int rank);
    void RpcSetRank(std::int32_t rank);
    const char* TypeName() const override { return "PeerStarController"; }
};
