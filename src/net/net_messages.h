#pragma once
// What the two devices of a networked match say to each other: every remote call and
// command with its fixed identifier, its handler's name and its arguments in wire order,
// the networked classes' registration names, and their synchronised fields in bit order.
// Both devices must share all of it (the connection handshake compares it).
//
// A networked class of the match lists its synchronised fields through the function below
// and adds its own fields after them, e.g.
//
//     class PeerGameController : public platform::net::NetBehaviour<PeerGameController> {
//       public:
//         static constexpr const char* kNetClass = netmsg::kPeerGameController;
//         bool p1Turn = false; … int p2Level = 1;      // the types and names listed below
//         template <class V> void Fields(V& v) {
//             netmsg::PeerGameControllerSync(*this, v);
//             v.Local("p1Collide", p1Collide);         // then this device's own fields
//         }
//         static void NetMessages(platform::net::MessageTable<PeerGameController>& t) {
//             t.Add(netmsg::kRpcComboCheck, &PeerGameController::RpcComboCheck);  …
//         }
//     };
//
// and sends with `SendRpc(netmsg::kRpcComboCheck, maxCombo)` or
// `SendCommand(netmsg::kCmdPushPawn, name, force)`. The setter is `SetSyncVar(p1Score, v)`.
#include <cstdint>
#include <string>

#include <glm/vec3.hpp>

#include "platform/net/net_object.h"

namespace netmsg {

using platform::net::Command;
using platform::net::NetRef;
using platform::net::Rpc;

// Registration names of the networked classes.
inline constexpr const char* kPeerGameController = "PeerGameController";
inline constexpr const char* kPeerPlayer = "PeerPlayer";
inline constexpr const char* kPeerStarController = "PeerStarController";
inline constexpr const char* kPeerTouchControls = "PeerTouchControls";
inline constexpr const char* kLobbyPlayerManager = "LobbyPlayerManager";
inline constexpr const char* kPeerPawn = "PeerPawn";

// Commands (to the host).
/// On PeerTouchControls: the flicked pawn's name and the impulse.
inline constexpr Command<std::string, glm::vec3> kCmdPushPawn{0x925A350Fu, "CmdPushPawn"};
/// On PeerGameController: the winning player.
inline constexpr Command<std::int32_t> kCmdEndGame{0xCD68A6F7u, "CmdEndGame"};
/// On LobbyPlayerManager: the sender's name and its own lobby-player object.
inline constexpr Command<std::string, NetRef> kCmdSendNameToServer{0xE653D5C7u,
                                                                   "CmdSendNameToServer"};

// Remote calls (from the host to every device).
inline constexpr Rpc<std::int32_t> kRpcComboCheck{0x22A4F4A6u, "RpcComboCheck"};  // mCombo
inline constexpr Rpc<std::int32_t> kRpcEndRound{0xDD3DA4FFu, "RpcEndRound"};      // team
/// loseTeam, rank
inline constexpr Rpc<std::int32_t, std::int32_t> kRpcNextLevel{0xB4015645u, "RpcNextLevel"};
/// winTeam, score1, score2
inline constexpr Rpc<std::int32_t, std::int32_t, std::int32_t> kRpcEndGame{0x7278A661u,
                                                                           "RpcEndGame"};
inline constexpr Rpc<std::int32_t> kRpcPlayAnimation{0xA88246A4u, "RpcPlayAnimation"};  // num
inline constexpr Rpc<std::int32_t> kRpcPlayAnimationOthers{0x24160B27u,
                                                           "RpcPlayAnimationOthers"};  // num
/// On one PeerStarController: rank.
inline constexpr Rpc<std::int32_t> kRpcSetRank{0x80197042u, "RpcSetRank"};
/// On PeerPlayer: num.
inline constexpr Rpc<std::int32_t> kRpcPlacePawn{0xFDB96AD0u, "RpcPlacePawn"};
/// On the flicking player's PeerTouchControls: the host turned that player's flick of
/// `pawnName` away although the player's turn was open there (the pawn had left the board on
/// the host before the player's device knew it), so that player may pick again; only the
/// device that owns the control acts on it.
inline constexpr Rpc<std::string> kRpcFlickTurnedAway{0x6B1D3E58u, "RpcFlickTurnedAway"};

// Synchronised fields, in bit order (bit 1 first). `C` is the class that holds them, with
// these names and types and the named change hooks.

/// PeerGameController: bits 1 p1Turn (hook OnP1TurnChanged), 2 p2Turn (OnP2TurnChanged),
/// 4 nextTurn (OnNextTurnChanged), 8 p1Score (OnScore1PChanged), 16 p2Score
/// (OnScore2PChanged), 32 maxCombo, 64 p1Level, 128 p2Level.
template <class C, class V>
void PeerGameControllerSync(C& c, V& v) {
    v.Sync("p1Turn", c.p1Turn, &C::OnP1TurnChanged);
    v.Sync("p2Turn", c.p2Turn, &C::OnP2TurnChanged);
    v.Sync("nextTurn", c.nextTurn, &C::OnNextTurnChanged);
    v.Sync("p1Score", c.p1Score, &C::OnScore1PChanged);
    v.Sync("p2Score", c.p2Score, &C::OnScore2PChanged);
    v.Sync("maxCombo", c.maxCombo);
    v.Sync("p1Level", c.p1Level);
    v.Sync("p2Level", c.p2Level);
}

/// PeerPawn (and PeerPawnEnemy): bit 1 pawnName (hook OnNameChanged).
template <class C, class V>
void PeerPawnSync(C& c, V& v) {
    v.Sync("pawnName", c.pawnName, &C::OnNameChanged);
}

/// PeerPlayer: bit 1 playerName, bit 2 score (hook OnScoreChanged).
template <class C, class V>
void PeerPlayerSync(C& c, V& v) {
    v.Sync("playerName", c.playerName);
    v.Sync("score", c.score, &C::OnScoreChanged);
}

/// LobbyPlayerManager, after the lobby player's own state: bit 1 playerName (hook OnMyName).
template <class C, class V>
void LobbyPlayerManagerSync(C& c, V& v) {
    v.Sync("playerName", c.playerName, &C::OnMyName);
}

}  // namespace netmsg
