#include "modes/challenges.h"

#include <cmath>

#include "core/globals.h"
#include "core/layout.h"
#include "core/level_notice.h"
#include "core/table_hud.h"
#include "l10n/localization.h"
#include "modes/solo_level.h"
#include "platform/log.h"
#include "platform/numbers.h"
#include "platform/physics/tuning.h"
#include "platform/resources.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/runtime.h"
#include "platform/ui/graphic.h"
#include "platform/xml.h"
#include "progress/progress.h"
#include "services/achievements.h"

// ---- the arrangements ----------------------------------------------------------------------

namespace {

// A piece's position, or nullopt after logging why it is left out.
std::optional<glm::vec3> PiecePosition(const platform::xml::Reader& reader,
                                       const std::string& where) {
    // The height starts at the rest position, so a missing y keeps it, while a missing x or z
    // refuses the piece. A y that is given but unreadable refuses it too.
    glm::vec3 p{0.0f, platform::tuning::kPawnRestY, 0.0f};
    const std::pair<const char*, float*> axes[] = {{"x", &p.x}, {"y", &p.y}, {"z", &p.z}};
    for (const auto& [axis, value] : axes) {
        const std::optional<std::string> text = reader.GetAttribute(axis);
        if (!text) {
            if (*axis == 'y') continue;  // standing on the board
            platform::log::Error(where + ": attribute \"" + axis + "\" is missing; left out");
            return std::nullopt;
        }
        std::optional<float> v = platform::ParseFloat(*text);
        // A coordinate beyond the limit in either direction is treated like unreadable text and
        // gets the same message; exactly the limit passes.
        if (v && std::abs(*v) > SetCoordsXML::kMaxCoordinate) v.reset();
        if (!v) {
            platform::log::Error(where + ": attribute \"" + axis + "\" is not a number: " +
                                 platform::log::Quote(*text) + "; left out");
            return std::nullopt;
        }
        *value = *v;
    }
    return p;
}

// Only logs. The arrangement stays in the list, so the challenges after it keep their numbers.
// When both kinds of pawn are missing, only the player's is named.
void CheckPlayable(const ChallengeArrangement& a, const std::string& where) {
    if (a.players.empty() || a.blacks.empty())
        platform::log::Error(where + " has no " + (a.players.empty() ? "player's" : "black") +
                             " pawn: it cannot be won");
}

}  // namespace

// Gives nullopt when the reader is not Ok on opening; a readable text without challenges gives an
// empty list instead.
std::optional<std::vector<ChallengeArrangement>> ChallengeData::Read(
    std::string_view text, const std::string& sourceName) {
    platform::xml::Reader reader(text, sourceName);
    if (!reader.Ok()) return std::nullopt;
    std::vector<ChallengeArrangement> out;
    std::string where;
    int players = 0, blacks = 0, refused = 0;  // elements of the current challenge, good or bad
    // Needs at least one entry in out, which holds because the start tag adds the entry before its
    // end is handled.
    auto endChallenge = [&] {
        CheckPlayable(out.back(), where);
        if (refused > 0)
            platform::log::Error(where + ": " + std::to_string(refused) +
                                 " more pieces refused: a challenge places at most " +
                                 std::to_string(kMaxPieces));
    };
    while (reader.Read()) {
        if (reader.Type() == platform::xml::NodeType::EndElement && reader.Name() == "Challenge") {
            endChallenge();
            continue;
        }
        if (reader.Type() != platform::xml::NodeType::Element) continue;
        const std::string_view name = reader.Name();
        if (name == "Challenge") {
            out.emplace_back();
            out.back().name = reader.GetAttribute("name").value_or("");
            where = sourceName + ": challenge " + std::to_string(out.size());
            players = blacks = refused = 0;
            // An empty element brings no end tag, so its closing checks have to run here.
            if (reader.IsEmptyElement()) endChallenge();
            continue;
        }
        // A piece ahead of the first challenge has no arrangement to join and is skipped.
        if ((name != "Player" && name != "Pawn") || out.empty()) continue;
        // A piece with a bad coordinate still uses up a place, because the counters rise before
        // its position is read. That way the number in a log line matches the element's place
        // among its kind in the file.
        if (players + blacks >= kMaxPieces) {
            ++refused;
            continue;
        }
        ChallengeArrangement& a = out.back();
        const bool player = name == "Player";
        const int number = player ? ++players : ++blacks;
        const std::string piece =
            reader.Where() + ": " + where + ": " + std::string(name) + " " + std::to_string(number);
        if (auto p = PiecePosition(reader, piece)) (player ? a.players : a.blacks).push_back(*p);
    }
    return out;
}

std::vector<ChallengeArrangement> ChallengeData::Load(const platform::Resources& resources) {
    const std::optional<std::string> text = resources.LoadText(kResource);
    if (!text) {
        platform::log::Error(std::string("challenges: no resource \"") + kResource + "\"");
        return {};
    }
    // A text the reader refuses ends like a missing resource, as an empty list.
    return Read(*text, kResource).value_or(std::vector<ChallengeArrangement>{});
}

// ---- the controller ------------------------------------------------------------------------

int ZChallengesController::FlicksAllowed(int challenge) {
    return challenge == kLongChallenge ? kLongChallengeFlicks : 1;
}

void ZChallengesController::RemapRefs(const platform::RefMap& map) {
    ZController::RemapRefs(map);
    map(tTurns);
    for (platform::GameObject*& level : levels) map(level);
}

void ZChallengesController::ShowTurns() {
    if (tTurns) tTurns->text = turnsString + std::to_string(turns);
}

platform::Sequence ZChallengesController::StartRoutine() {
    Init();
    ZGlobals::Reset(this);
    platform::Runtime& rt = runtime();
    turnsString = Localization::Caption(rt, "tTurns");
    challengeString = Localization::Caption(rt, "tChallenge");
    turns = FlicksAllowed(round);
    ZGlobals::enemyCollide = false;
    // Stays false while the level is being set up; this routine raises it only once the pieces
    // have been placed and settled, and not at all when it stops early.
    ZGlobals::nextTurn = false;
    challengeName = rt.activeScene().name;
    ShowTurns();
    if (tRound) tRound->text = challengeString + std::to_string(round);
    // With debugLevels nothing is instantiated or checked, and play starts with whatever pieces
    // the scene already holds.
    if (!debugLevels) {
        // Round 1 takes levels[0]. A round outside the list gives null instead of a bad index and
        // ends in the notice below.
        platform::GameObject* level =
            round >= 1 && round <= static_cast<int>(levels.size()) ? levels[round - 1] : nullptr;
        platform::GameObject* arrangement = level ? world().Instantiate(*level) : nullptr;
        if (arrangement) arrangement->SetActive(true);
        // Without the player's pawn or a black pawn the challenge could never be won, or would
        // count as won at the first flick: it is not played.
        if (!arrangement || world().FindGameObjectsWithTag("Player").empty() ||
            SoloLevel::Blacks(*this).empty()) {
            if (arrangement) arrangement->SetActive(false);
            LevelNotice::Stop(*this, std::string(ChallengeData::kResource) +
                                         ": no usable arrangement for challenge " +
                                         std::to_string(round));
            co_return;
        }
        SetCoordsXML::Settle(rt, {arrangement});
    }
    TableHud::SetActive(tRound, true);
    turnCount = 0;
    fault = false;
    ZGlobals::playerCount = 0;
    ZGlobals::nextTurn = true;
    gameOver = false;
    ZGlobals::startGame = true;
    SoloLevel::Watch(*this, pawns);
    commonCount = static_cast<int>(pawns.size());
    // The play flags are already set, so this wait only times how long the round caption stays up.
    co_await platform::WaitSeconds(1.5);
    TableHud::SetActive(tRound, false);
}

void ZChallengesController::StartCalc() {
    // The flick is paid for before its result is known, so Fault sees the number left: with one
    // flick allowed, turns is 0 by then and a failed flick means a retry.
    turns -= 1;
    ShowTurns();
    StartSequence(Calc());
}

platform::Sequence ZChallengesController::Calc() {
    pawns = SoloLevel::Blacks(*this);
    if (!ZGlobals::enemyCollide) fault = true;
    commonCount = static_cast<int>(pawns.size());
    if (commonCount > 0 || fault || gameOver) {
        StartSequence(Fault());
        ZGlobals::enemyCollide = false;
    }
    if (commonCount > 0) co_return;
    if (!ZGlobals::startGame || fault || gameOver) co_return;
    // Completed.
    ZGlobals::nextTurn = false;
    ZGlobals::startGame = false;
    progress::CompleteLevel(SoloLevel::StoreOf(*this), progress::kChallenge, round,
                            progress::kLevelCompleted);
    TableHud::Celebrate(tGreat, starsFX);
    SoloLevel::ShowResult(*this, -1, round < kLevels ? round + 1 : 0);
    if (round == kLevels) {
        Achievements::Report(16);
        round = 1;
        co_await platform::WaitSeconds(2.0);
        ZGlobals::LoadScene(runtime(), "MainMenu");
        co_return;
    }
    co_await platform::WaitSeconds(2.0);
    round += 1;
    ZGlobals::LoadScene(runtime(), challengeName);
}

platform::Sequence ZChallengesController::Fault() {
    ZGlobals::nextTurn = true;
    // Not each call is a failure: with 1 flick left and gameOver unset, play just stays open for
    // the next flick.
    if (turns > 0 && !gameOver) co_return;
    // The attempt has failed: the same challenge again.
    ZGlobals::nextTurn = false;
    ZGlobals::startGame = false;
    TableHud::ShowFault(tFault);
    co_await platform::WaitSeconds(1.0);
    // round is unchanged, so StartRoutine builds the same arrangement again with its full number
    // of flicks.
    ZGlobals::LoadScene(runtime(), challengeName);
}

// ---- pawns ----------------------------------------------------------------------------------

void ZPawnEnemyChallenges::Logic() {
    if (!Guard()) return;
    // Calc reads this flag when it judges the flick; without it the flick is a fault even if no
    // black pawn is left.
    ZGlobals::enemyCollide = true;
    Retag();
}

void ZPawnPlayerChallenges::Logic() {
    if (!Guard()) return;
    // Overrules everything else about the flick: Calc refuses the win even with no black pawn
    // left, and Fault restarts the challenge even with flicks to spare.
    if (ZChallengesController::I) ZChallengesController::I->gameOver = true;
}
