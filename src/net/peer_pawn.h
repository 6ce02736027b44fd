#pragma once
// The networked match's pawns. The host creates them from the controller's templates and
// spawns them on the network; the client builds its copies from the same templates.
//
// PeerPawn (player 1's, tag "Player") and PeerPawnEnemy (player 2's, "Enemy") play impact
// sounds, notice their fall onto the table, report it to the match (PeerPawn::match: the
// points and combo on the host, the fall flags on every device) and take themselves out of
// play. The match's controller builds on this file and binds `match` while it lives; a pawn
// knows nothing else of it. PeerPawnMotion
// carries where the host's physics puts each pawn: the client's bodies are kinematic copies
// that follow it, and a client pawn falls when the host's landed on the table (kinematic
// bodies report no contacts of their own).
#include <functional>
#include <string>

#include <glm/glm.hpp>

#include "core/pawn_common.h"
#include "net/net_messages.h"
#include "platform/audio/clip.h"
#include "platform/net/net_object.h"

namespace platform {
class Collider;
}  // namespace platform

class PeerPawn;

/// What a pawn asks of the match and tells it; unbound while there is no match.
struct PawnMatch {
    /// A round is in play (between rounds a pawn that has fallen is out of it).
    std::function<bool()> inPlay;
    /// A pawn of side `side` (1, 2) has just left the board (already tagged so).
    std::function<void(int side)> fell;
    /// `pawn` is going away.
    std::function<void(PeerPawn& pawn)> gone;
};

class PeerPawn : public platform::net::NetBehaviour<PeerPawn>, public PawnCommon {
  public:
    static constexpr const char* kNetClass = netmsg::kPeerPawn;
    /// Where a pawn out of play waits until the round ends.
    static constexpr glm::vec3 kOutOfPlay{300.0f, 0.0f, 0.0f};
    /// Bound by the match's controller while it lives.
    static PawnMatch match;

    platform::GameObject* FX = nullptr;
    const platform::audio::Clip* fxHitted = nullptr;
    const platform::audio::Clip* fxDropped = nullptr;
    std::string pawnName;  ///< synchronised: "Pawn" + side name + number, given by the host
    bool isTable = false;
    bool destroyed = false;
    platform::Collider* m_Collider = nullptr;
    std::string pawnTag = "Player";

    template <class V>
    void Fields(V& v) {
        netmsg::PeerPawnSync(*this, v);
        v.Local("destroyed", destroyed);
    }

    virtual void Init() {}
    virtual void Logic();
    void OnNameChanged(std::string value);

    platform::Sequence DestroyPawn();

    void Start() override;
    void FixedUpdate() override;
    void OnDestroy() override;
    void OnCollisionEnter(const platform::Collision& collision) override;
    void RemapRefs(const platform::RefMap& map) override;
    const char* TypeName() const override { return "PeerPawn"; }

    /// The table rule of a contact (step 4 of the contact rule); on a client, when the host
    /// says the pawn fell.
    void TouchedTable();

  protected:
    /// The fall rule's shared steps: `mySide` 1 or 2.
    void Fell(int mySide);

  private:
    glm::vec3 lastPosition_{0.0f};
};

class PeerPawnEnemy : public platform::net::NetBehaviour<PeerPawnEnemy, PeerPawn> {
  public:
    void Init() override { pawnTag = "Enemy"; }
    void Logic() override;
    const char* TypeName() const override { return "PeerPawnEnemy"; }
};

/// The host's pose of a pawn, and whether the host saw it land on the table, for the
/// client's copy (which falls when the host's does).
class PeerPawnMotion : public platform::net::NetBehaviour<PeerPawnMotion> {
  public:
    static constexpr const char* kNetClass = "PeerPawnMotion";
    glm::vec3 position{0.0f};
    glm::vec3 euler{0.0f};  ///< degrees
    bool fell = false;

    template <class V>
    void Fields(V& v) {
        v.Sync("position", position);
        v.Sync("euler", euler);
        v.Sync("fell", fell, &PeerPawnMotion::OnFell);
    }
    /// Host: the pawn touched the table.
    void MarkFell() { SetSyncVar(fell, true); }
    void OnFell(bool value);
    void Start() override;
    void FixedUpdate() override;
    void Update() override;
    const char* TypeName() const override { return "PeerPawnMotion"; }
};
