#include "battle/cpu_turn.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "battle/battle.h"
#include "core/flick.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/world.h"

void ZCPUTurn::RemapRefs(const platform::RefMap& map) {
    for (auto*& o : blackPawns) map(o);
    for (auto*& o : bluePawns) map(o);
}

void ZCPUTurn::Turn(int type) {
    battleType = ZBattleController::logicNum == 2 ? 2 : 1;
    if (type == 1)
        StartSequence(TurnA());
    else
        StartSequence(TurnB());
}

void ZCPUTurn::Collect() {
    blackPawns = world().FindGameObjectsWithTag("Enemy");
    bluePawns = world().FindGameObjectsWithTag("Player");
}

std::vector<glm::vec3> ZCPUTurn::Positions(const std::vector<platform::GameObject*>& objects) {
    std::vector<glm::vec3> out;
    out.reserve(objects.size());
    for (const platform::GameObject* o : objects) out.push_back(o->transform().position());
    return out;
}

// Compares squared distances, so start and minValue are squares too. For an offset of (3, 0, 4) s
// is 25 and fVector becomes (0.6, 0, 0.8). If no pair lies below start, it returns false and the
// indices and fVector keep their earlier values, which is why the callers search again from
// infinity.
bool ZCPUTurn::Nearest(const std::vector<glm::vec3>& blacks, const std::vector<glm::vec3>& blues,
                       float start, bool setsTarget) {
    minValue = start;
    bool found = false;
    for (std::size_t i = 0; i < blacks.size(); ++i)
        for (std::size_t j = 0; j < blues.size(); ++j) {
            const glm::vec3 d = blues[j] - blacks[i];
            if (!setsTarget) tVec = d;
            const float s = glm::dot(d, d);
            fDistance = s;
            // Strictly nearer: of two pairs at the same distance the earlier one stays.
            if (s < minValue) {
                fVector = glm::normalize(d);
                blackIndex = static_cast<int>(i);
                if (setsTarget) blueIndex = static_cast<int>(j);
                minValue = s;
                found = true;
            }
        }
    return found;
}

ZCPUTurn::Shot ZCPUTurn::PlanA(const std::vector<glm::vec3>& blacks,
                               const std::vector<glm::vec3>& blues, platform::Random& random) {
    const bool bothSides = !blacks.empty() && !blues.empty();
    if (!Nearest(blacks, blues, kStartValue, true) && bothSides)
        Nearest(blacks, blues, std::numeric_limits<float>::infinity(), true);
    const float distance = std::sqrt(minValue);
    const float rx = random.Range(-rand, rand);
    const float rz = random.Range(-rand, rand);
    const glm::vec3 error(rx, 0.0f, rz);
    const NormalForce f = kNormalForce[battleType == 2 ? 1 : 0];
    const float force = std::max(f.perUnit * distance, f.least);
    Shot shot;
    if (!bothSides) return shot;
    shot.black = blackIndex;
    // The error is added to the unit direction and not normalised away: it also changes
    // the strength a little.
    shot.impulse = (fVector + error) * force;
    shot.volume = std::max(std::abs(fVector.x), std::abs(fVector.z));
    return shot;
}

ZCPUTurn::Shot ZCPUTurn::PlanB(const std::vector<glm::vec3>& blacks,
                               const std::vector<glm::vec3>& blues, platform::Random& random) {
    Shot shot;
    if (blacks.empty() || blues.empty()) return shot;
    if (!Nearest(blacks, blues, kStartValue, false))
        Nearest(blacks, blues, std::numeric_limits<float>::infinity(), false);
    blueIndex = random.Range(0, static_cast<int>(blues.size()));
    tVec = blues[blueIndex] - blacks[blackIndex];
    const float e = kHardError[battleType == 2 ? 1 : 0];
    const float rx = random.Range(-e, e);
    const float rz = random.Range(-e, e);
    fVector = glm::normalize(glm::normalize(tVec) + glm::vec3(rx, 0.0f, rz));
    shot.black = blackIndex;
    shot.impulse = fVector * kHardForce;
    shot.volume = std::max(std::abs(fVector.x), std::abs(fVector.z));
    return shot;
}

void ZCPUTurn::Flick(const Shot& shot) {
    ZBattleController* c = ZBattleController::I;
    if (shot.black < 0) {
        // A side was emptied after the board came to rest (a pawn asleep on the edge that
        // tipped over later). Nothing to flick; the end of turn judges what is left, which
        // ends the round instead of leaving the computer's turn open for ever.
        if (c) {
            c->blackTurns = true;
            c->PlayerTurned();
        }
        return;
    }
    Flick::Apply(*blackPawns[shot.black], shot.impulse, shot.volume);
    if (c) {
        // Set before PlayerTurned, so that the judgement charges this flick to the computer.
        c->blackTurns = true;
        c->PlayerTurned();
    }
}

platform::Sequence ZCPUTurn::TurnA() {
    Collect();
    co_await platform::WaitSeconds(kThinkSeconds);
    // Positions are read after the pause, so the plan aims at where the pawns stand now and not
    // where they stood when collected.
    Flick(PlanA(Positions(blackPawns), Positions(bluePawns), runtime().random()));
}

platform::Sequence ZCPUTurn::TurnB() {
    Collect();
    co_await platform::WaitSeconds(kThinkSeconds);
    Flick(PlanB(Positions(blackPawns), Positions(bluePawns), runtime().random()));
}
