#pragma once
// The player objects of the networked match, one per device, created by the host when the
// play scene starts (PeerPlayer with its aim control PeerTouchControls). They build on the
// controller: a player object takes its seat in the match through the controller's seat
// hooks, which this file binds, so that the controller needs nothing of this file.
//
// PeerTouchControls acts only on the device's own player object: it picks a pawn of its own
// side while that side has the turn, shows the aim on the scene's indicator "Radar" (white at
// no strength to red at full) and sends the flick to the host as CmdPushPawn; made on the
// host, the command runs at once. The host takes the flick only through
// PeerGameController::AcceptFlick; one it turns away because the sender's view was behind
// (the pawn had already left the board on the host) comes back as RpcFlickTurnedAway, and the
// sender may pick again; so does one that came before any turn was open on the host (the
// sender's device ran ahead), once the sender's turn opens there.
//
// A pick is let go without a flick when it goes bad under the finger: the picked pawn leaves
// the board or goes, or the turn closes. Held on, it would be released into a later turn, or
// the next round, whose pawn of the same name it would flick.
#include <cstdint>
#include <string>

#include "core/flick.h"
#include "net/net_messages.h"
#include "platform/net/net_object.h"

namespace platform {
class Camera;
class MeshRenderer;
class Text;
class Transform;
}  // namespace platform

class PeerPlayer : public platform::net::NetBehaviour<PeerPlayer> {
  public:
    static constexpr const char* kNetClass = netmsg::kPeerPlayer;
    /// The spawnable template id of the player object.
    static constexpr std::uint32_t kTemplateId = 21;

    platform::GameObject* player1Pawn = nullptr;  ///< template used by RpcPlacePawn
    platform::GameObject* player2Pawn = nullptr;
    std::string playerName;  ///< synchronised; no operation of the match sets it
    int score = 0;           ///< synchronised, hook OnScoreChanged
    platform::Text* tScore = nullptr;

    template <class V>
    void Fields(V& v) {
        netmsg::PeerPlayerSync(*this, v);
    }
    static void NetMessages(platform::net::MessageTable<PeerPlayer>& t);

    /// This object is the host's player (player 1) on whichever device it is.
    bool hostsPlayer() const;

    void Awake() override;
    void OnDestroy() override;
    void Init(int num);
    /// The controller's seat hooks: both player objects seated, the host's player first;
    /// a pawn that goes away let go by every player's aim.
    static void SeatPlayers();
    static void LetAllGoOf(const platform::GameObject& pawn);
    void AddScore();
    void OnScoreChanged(int newValue);
    void UpdateScoreText();
    void RpcPlacePawn(std::int32_t num);

    void RemapRefs(const platform::RefMap& map) override;
    const char* TypeName() const override { return "PeerPlayer"; }
};

class PeerTouchControls : public platform::net::NetBehaviour<PeerTouchControls>, public AimGesture {
  public:
    static constexpr const char* kNetClass = netmsg::kPeerTouchControls;
    static constexpr const char* kRadarName = "Radar";
    /// The strength offset is fixed at 2, whatever minScale is.
    static constexpr float kStrengthOffset = 2.0f;

    platform::Transform* radar = nullptr;
    platform::Camera* m_Camera = nullptr;
    int role = 0;  ///< 1 on the host, 2 on the client, 0 until known

    template <class V>
    void Fields(V& v) {
        v.Local("role", role);
        v.Local("selected", selected);
    }
    static void NetMessages(platform::net::MessageTable<PeerTouchControls>& t);

    void Start() override;
    void Update() override;
    void CmdPushPawn(std::string pawnName, glm::vec3 force);
    void RpcFlickTurnedAway(std::string pawnName);
    /// `pawn` is going away: a pick of it is let go, without a flick.
    void LetGoOf(const platform::GameObject& pawn);

    void RemapRefs(const platform::RefMap& map) override;
    const char* TypeName() const override { return "PeerTouchControls"; }

  protected:
    platform::GameObject* Pickable(platform::GameObject& hit) override;
    void Picked() override;
    glm::vec4 Tint(float s) const override;
    void Released(const glm::vec3& v) override;

  private:
    /// The pick is still one that may be flicked: its turn is open here and its pawn on the
    /// board.
    bool PickStillGood() const;
    /// The side of this control's player: 1 the host's, 2 the other device's (0 unknown).
    int Side() const;
    /// Host: the pawn of this player's flick that came before its turn opened.
    std::string earlyPawn_;
};
