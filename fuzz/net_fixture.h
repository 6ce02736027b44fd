/*
 * Keeps networked state in plain members and gives it handlers that only write to those members,
 * so no handler needs a scene, a renderer or another object. State goes through the Fields
 * templates, which pass the object itself to the shared netmsg lists. Remote calls go through the
 * constants below, which NetMessages ties to member functions. RegisterClasses makes the classes
 * known to the network layer and has to run before sessions exchange messages about them.
 */
#pragma once
// Networked classes for the network fuzz targets and the codec benchmark: the match's own
// field lists and argument forms (net/net_messages.h), on objects that need no scene around
// them. The benchmark is built with every build, the fuzz targets only by their own preset:
// sharing these classes keeps them compiling against the field lists as those change.
#include <cstdint>
#include <string>

#include "net/net_messages.h"
#include "platform/net/lobby.h"

namespace fuzz {

// The template arguments mirror the parameters of the handler bound in NetMessages, in the same
// order; change both together.
inline constexpr platform::net::Rpc<std::int32_t, std::int32_t, std::int32_t> kRpcThree{0xF0220001u,
                                                                                        "RpcThree"};
inline constexpr platform::net::Rpc<std::string, glm::vec3> kRpcNamed{0xF0220002u, "RpcNamed"};
inline constexpr platform::net::Command<std::string, glm::vec3> kCmdPush{0xF0220003u, "CmdPush"};
inline constexpr platform::net::Command<std::string, platform::net::NetRef> kCmdName{0xF0220004u,
                                                                                     "CmdName"};

class Controller : public platform::net::NetBehaviour<Controller> {
  public:
    static constexpr const char* kNetClass = "FuzzController";
    bool p1Turn = false, p2Turn = false, nextTurn = false;
    std::int32_t p1Score = 0, p2Score = 0, maxCombo = 0, p1Level = 1, p2Level = 1;
    // Shared by both score hooks and both remote calls, so it holds the result of whichever ran
    // last.
    std::int32_t label = 0;
    // The score hooks leave p1Score and p2Score alone, while the turn hooks below write the field
    // itself.
    void OnScore1PChanged(std::int32_t v) { label = v; }
    void OnScore2PChanged(std::int32_t v) { label = v; }
    void OnP1TurnChanged(bool v) { p1Turn = v; }
    void OnP2TurnChanged(bool v) { p2Turn = v; }
    void OnNextTurnChanged(bool v) { nextTurn = v; }
    template <class V>
    void Fields(V& v) {
        netmsg::PeerGameControllerSync(*this, v);
    }
    static void NetMessages(platform::net::MessageTable<Controller>& t) {
        t.Add(kRpcThree, &Controller::RpcThree);
        t.Add(kRpcNamed, &Controller::RpcNamed);
    }
    // Mixes in all three arguments: 5, 1 and 2 give 6.
    void RpcThree(std::int32_t a, std::int32_t b, std::int32_t c) { label = a ^ b ^ c; }
    // The comparison adds 0 or 1: "abc" with x = 0.5 gives 4, and with x = 0 or NaN gives 3.
    void RpcNamed(std::string s, glm::vec3 v) { label = static_cast<int>(s.size()) + (v.x > 0); }
};

class Pawn : public platform::net::NetBehaviour<Pawn> {
  public:
    static constexpr const char* kNetClass = "FuzzPawn";
    std::string pawnName, shownName;
    // Leaves pawnName as it is; only the shown copy changes.
    void OnNameChanged(std::string v) { shownName = v; }
    template <class V>
    void Fields(V& v) {
        netmsg::PeerPawnSync(*this, v);
    }
};

class Player : public platform::net::NetBehaviour<Player> {
  public:
    static constexpr const char* kNetClass = "FuzzPlayer";
    std::string playerName;
    std::int32_t score = 0;
    void OnScoreChanged(std::int32_t v) { score = v; }
    template <class V>
    void Fields(V& v) {
        netmsg::PeerPlayerSync(*this, v);
    }
    static void NetMessages(platform::net::MessageTable<Player>& t) {
        t.Add(kCmdPush, &Player::CmdPush);
    }
    // Replaces the score instead of adding to it: "ab" with y = 1 sets 3, whatever it was before.
    void CmdPush(std::string name, glm::vec3 force) {
        score = static_cast<int>(name.size()) + (force.y > 0);
    }
};

class LobbyPlayer
    : public platform::net::NetBehaviour<LobbyPlayer, platform::net::NetworkLobbyPlayer> {
  public:
    static constexpr const char* kNetClass = "FuzzLobbyPlayer";
    std::string playerName, shown;
    void OnMyName(std::string v) { shown = v; }
    template <class V>
    void Fields(V& v) {
        netmsg::LobbyPlayerManagerSync(*this, v);
    }
    static void NetMessages(platform::net::MessageTable<LobbyPlayer>& t) {
        t.Add(kCmdName, &LobbyPlayer::CmdName);
    }
    // The reference stays unnamed because nothing reads it, but kCmdName's argument list requires
    // it.
    void CmdName(std::string n, platform::net::NetRef) { shown = n; }
};

// Match calls this first in its constructor, ahead of loading scenes that use these classes and of
// reading the TableHash it sends in its hello.
inline void RegisterClasses() {
    platform::net::RegisterNetClass<Controller>();
    platform::net::RegisterNetClass<Pawn>();
    platform::net::RegisterNetClass<Player>();
    platform::net::RegisterNetClass<LobbyPlayer>();
}

}  // namespace fuzz
