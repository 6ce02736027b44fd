#pragma once
// ZPawn: what every pawn of the tabletop modes does on contact and when it falls off the
// board. Each mode derives a kind for its black pawns and one for the player's, whose
// Logic() is that mode's rule for a pawn that lands on the table.
#include "core/pawn_common.h"
#include "platform/physics/collider.h"
#include "platform/physics/rigidbody.h"
#include "platform/runtime/component.h"
#include "platform/ui/audio_source_component.h"

class ZPawn : public platform::Behaviour<ZPawn>, public PawnCommon {
  public:
    /// Effect left where the pawn is taken out (a template).
    platform::GameObject* FX = nullptr;
    /// Played when a player's pawn strikes this pawn.
    const platform::audio::Clip* fxHitted = nullptr;
    /// Played when the pawn lands on the board or on the table.
    const platform::audio::Clip* fxDropped = nullptr;

    bool isTable = false;    ///< the fall rule has already run
    bool destroyed = false;  ///< touched the table; removal under way

    /// What a fall means in this mode; runs once, at the first table contact in a round.
    virtual void Logic();
    /// Called every physics step; no pawn kind does anything here.
    virtual void UpdateLogic() {}

    /// Still in play: active, and not a pawn that has touched the table (whose removal is
    /// under way). Objects that are no pawn count while active.
    static bool InPlay(const platform::GameObject& object);

    platform::Sequence DestroyPawn();

    void Start() override;
    void FixedUpdate() override;
    void OnCollisionEnter(const platform::Collision& collision) override;
    void RemapRefs(const platform::RefMap& map) override;
    const char* TypeName() const override { return "ZPawn"; }

  protected:
    /// The base rule's steps, shared by the kinds: guard on isTable, count, re-tag.
    bool Guard();
    static void Count();
    void Retag();
};
