#pragma once
// The shared machinery of the single-player tabletop modes: the scene's HUD holder `UI`,
// and `ZController`, the base of every mode controller, which copies the HUD references,
// decides when a flick has ended (the settle check) and hands over to the mode's scoring.
#include "core/settle.h"
#include "platform/runtime/component.h"
#include "platform/ui/graphic.h"

namespace platform {
class ParticleSystem;
}

/// The 22 HUD references of a tabletop scene, in their fixed order. One per scene.
struct HudRefs {
    platform::Text* tScore = nullptr;
    platform::Image* tAttempts = nullptr;
    platform::GameObject* tRestart = nullptr;
    platform::Text* tRound = nullptr;
    platform::SpritePtr tAttempt1, tAttempt2, tAttempt3;
    platform::Text* t1st = nullptr;
    platform::Text* t2nd = nullptr;
    platform::Text* t3rd = nullptr;
    platform::Text* tDraw = nullptr;
    platform::Text* tFault = nullptr;
    platform::Text* tLose = nullptr;
    platform::Text* tCombo = nullptr;
    platform::GameObject* particleFX = nullptr;
    platform::ParticleSystem* starsFX = nullptr;
    platform::GameObject* tNextTurn = nullptr;
    platform::GameObject* tGreat = nullptr;
    platform::GameObject* tGameOver = nullptr;
    platform::Text* tResult = nullptr;       ///< under the cleared banner: stars, the level opened
    platform::GameObject* player = nullptr;  ///< template of the player's pawn set
    platform::GameObject* blacks = nullptr;  ///< template of the black pawns' set

    void Remap(const platform::RefMap& map);
};

class UI : public platform::Behaviour<UI>, public HudRefs {
  public:
    static UI* I;
    void Awake() override { I = this; }
    void OnDestroy() override {
        if (I == this) I = nullptr;
    }
    void RemapRefs(const platform::RefMap& map) override { Remap(map); }
    const char* TypeName() const override { return "UI"; }
};

class ZController : public platform::Behaviour<ZController>, public HudRefs {
  public:
    int turnCount = 0;
    /// Bodies watched by the settle check; a destroyed one reads as null and at rest.
    settle::Bodies m_Pawns;

    /// Called once per flick: starts the settle check.
    virtual void PlayerTurned();
    /// Called once everything has come to rest; each mode scores here.
    virtual void StartCalc() {}
    /// The layout file of the mode's levels: Classic's "XmlFile", unless a mode has levels
    /// of its own, tuned to its rules (Time Attack, The One).
    virtual const char* LayoutResource() const { return "XmlFile"; }

    /// Copies the HUD references from UI.I.
    void Init();
    /// One round of the settle check.
    void Check();

    /// Every rigid body active in the scene now (what m_Pawns is filled with).
    settle::Bodies ActiveBodies() const;
    void OnDestroy() override;
    void RemapRefs(const platform::RefMap& map) override;
    const char* TypeName() const override { return "ZController"; }

    /// The fields every mode controller shows (the driver's `state`; platform/fields.h).
    template <class V>
    void Fields(V& v) {
        v.View("type", [this] { return TypeName(); });
        v.View("enabled", [this] { return enabled(); });
        v.Local("turnCount", turnCount);
        v.View("m_Pawns", [this] { return static_cast<int>(m_Pawns.size()); });
    }
};
