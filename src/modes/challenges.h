#pragma once
// Challenges: twelve trick shots. Each is a ready-made arrangement of the player's pawn and
// black pawns (a template of the scene, built from the data file below) to be cleared within
// its flicks: one, or three in challenge 6. Every flick must knock a black pawn off and the
// player's pawn must stay on the board; a failed attempt shows the fault banner and plays the
// same challenge again, a completed one stores its mark and goes on to the next. No score, no
// combo, no stars.
//
// The arrangements are the text resource "Challenges" (assets/challenges/Challenges.xml):
//   <Challenges>
//     <Challenge name="Straight in">    challenge 1, 2, ... in document order
//       <Player x="0" z="-3"/>          the player's pawn(s)
//       <Pawn x="0" z="3"/>             the black pawns
//       <Pawn x="0" y="1.0" z="3"/>     y is optional: a pawn stands on the board without it
//     </Challenge>
//   </Challenges>
// x and z are world positions on the board (it spans -6..6), with "." as decimal point. A
// piece with a missing, malformed or far-off coordinate is logged (file:line:column, the
// challenge and the piece's number among its kind) and left out; a challenge places at most
// kMaxPieces. A challenge without a player's pawn or a black pawn is logged and not played
// (its notice says so), but keeps its number, so the ones after it keep theirs.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/glm.hpp>

#include "core/pawn.h"
#include "modes/solo_mode.h"

namespace platform {
class Resources;
class Text;
}  // namespace platform

/// One challenge as the data file gives it.
struct ChallengeArrangement {
    std::string name;                ///< what the designer calls it (attribute "name")
    std::vector<glm::vec3> players;  ///< world positions of the player's pawns
    std::vector<glm::vec3> blacks;   ///< world positions of the black pawns
};

struct ChallengeData {
    static constexpr const char* kResource = "Challenges";
    /// The most pieces one challenge may place; the rest are logged as refused.
    static constexpr int kMaxPieces = 32;
    /// The arrangements in `text` (named `sourceName` in log lines), in document order;
    /// nullopt when the document does not parse.
    static std::optional<std::vector<ChallengeArrangement>> Read(std::string_view text,
                                                                 const std::string& sourceName);
    /// The same from the resource "Challenges"; empty (logged) when it is missing or broken.
    static std::vector<ChallengeArrangement> Load(const platform::Resources& resources);
};

class ZChallengesController : public SoloMode<ZChallengesController> {
  public:
    static constexpr int kLevels = 12;
    /// The challenge that allows three flicks; every other allows one.
    static constexpr int kLongChallenge = 6;
    static constexpr int kLongChallengeFlicks = 3;

    /// Flicks left (set up in the scene).
    platform::Text* tTurns = nullptr;
    /// One template per challenge, by challenge - 1 (set up in the scene).
    std::vector<platform::GameObject*> levels;
    int turns = 3;
    /// A flick of this attempt knocked nothing off; stays set until the scene reloads.
    bool fault = false;
    bool gameOver = false;  ///< the player's pawn has fallen
    int commonCount = 0;
    /// Set up in the scene: play the scene's own arrangement instead of a template.
    bool debugLevels = false;
    std::vector<platform::GameObject*> pawns;
    std::string turnsString, challengeString;
    /// The scene reloaded for the next attempt and the next challenge.
    std::string challengeName;

    /// Flicks a challenge allows.
    static int FlicksAllowed(int challenge);

    /// Counts the flick down and evaluates it.
    void StartCalc() override;

    void RemapRefs(const platform::RefMap& map) override;
    const char* TypeName() const override { return "ZChallengesController"; }
    template <class V>
    void Fields(V& v) {
        SoloMode::Fields(v);
        v.Local("turns", turns);
        v.Local("fault", fault);
        v.Local("gameOver", gameOver);
        v.Local("commonCount", commonCount);
        v.Local("debugLevels", debugLevels);
        v.View("levels", [this] { return static_cast<int>(levels.size()); });
        v.Local("pawns", pawns);
        v.Local("turnsString", turnsString);
        v.Local("challengeString", challengeString);
        v.Local("challengeName", challengeName);
    }

    platform::Sequence StartRoutine();
    platform::Sequence Calc();
    platform::Sequence Fault();

  private:
    void ShowTurns();
};

/// Challenges' black pawn: marks the flick as one that knocked something off; no combo.
class ZPawnEnemyChallenges : public platform::Behaviour<ZPawnEnemyChallenges, ZPawn> {
  public:
    void Logic() override;
    const char* TypeName() const override { return "ZPawnEnemyChallenges"; }
};

/// Challenges' player pawn: its fall fails the attempt. Keeps its tag.
class ZPawnPlayerChallenges : public platform::Behaviour<ZPawnPlayerChallenges, ZPawn> {
  public:
    void Logic() override;
    const char* TypeName() const override { return "ZPawnPlayerChallenges"; }
};
