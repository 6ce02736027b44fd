#pragma once
// A headless battle on an in-memory store, driven like the driver drives it, with small
// layouts of its own so that the tests can tell the levels apart: in level L each side has
// three pawns in a column at x = -4 + 0.8 (L - 1) (the computer's mirrored through the
// board's centre), 1.2 apart, far from the other side.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "app/headless_game.h"
#include "battle/battle.h"
#include "core/globals.h"
#include "core/pawn.h"
#include "fixtures/temp_dir.h"
#include "platform/log.h"
#include "platform/physics/rigidbody.h"
#include "platform/render/mesh.h"
#include "platform/runtime/game_object.h"
#include "platform/store.h"
#include "scenes/game_scenes.h"

namespace battle_test {

inline float ColumnX(int level) {
    return -4.0f + 0.8f * static_cast<float>(level - 1);
}

inline std::string Layout(const char* element, float side) {
    std::string xml = "<Levels>";
    for (int level = 1; level <= 10; ++level) {
        xml += "<Level" + std::to_string(level) + ">";
        for (int i = 0; i < 3; ++i)
            xml += std::string("<") + element + " x=\"" + std::to_string(-side * ColumnX(level)) +
                   "\" y=\"0.6\" z=\"" + std::to_string(side * (2.0f + 1.2f * i)) + "\"/>";
        xml += "</Level" + std::to_string(level) + ">";
    }
    return xml + "</Levels>";
}

class BattleGame {
  public:
    /// `smallLayouts` false plays the game's own layout files.
    explicit BattleGame(bool smallLayouts = true) {
        if (smallLayouts) {
            dir_ = std::make_unique<fixtures::TempDir>("battle");
            std::ofstream(dir_->path() / "XmlFilePlayer.xml") << Layout("Player", -1.0f);
            std::ofstream(dir_->path() / "XmlFileEnemy.xml") << Layout("Enemy", 1.0f);
        }
        game_ = std::make_unique<app::HeadlessGame>(scenes::DescribeGame(),
                                                    dir_ ? dir_->path().string() : "");
        EXPECT_EQ(game_->initError(), "");
        platform::log::ClearRecent();
    }
    ~BattleGame() {
        game_.reset();
        // The statics outlive the game; the next test starts from a fresh battle.
        ZBattleController::logicNum = ZBattleController::gameType = 1;
        ZBattleController::playerLevel = ZBattleController::enemyLevel = 1;
        ZBattleController::round = 1;
    }

    std::string Do(const std::string& command) { return game_->Command(command); }
    /// A new battle (`load Battle <type><difficulty>`), run to the player's first turn.
    void New(int type, int difficulty = 1) {
        Do("load Battle " + std::to_string(type * 10 + difficulty));
        EXPECT_NE(Do("wait-turn").find("\"reason\":\"turn\""), std::string::npos);
    }
    ZBattleController& c() { return *ZBattleController::I; }
    platform::Store& store() { return game_->store(); }
    platform::Runtime& runtime() { return game_->runtime(); }
    std::string scene() { return game_->scene(); }
    platform::GameObject* Find(const std::string& name) { return game_->Find(name); }
    int Count(const char* tag) {
        return static_cast<int>(runtime().world().FindGameObjectsWithTag(tag).size());
    }

    /// Drops a pawn onto the felt beside the board, as a flick that knocked it off would.
    void KnockOff(const std::string& name) {
        platform::GameObject* p = Find(name);
        ASSERT_NE(p, nullptr) << name;
        // Each one lands on its own patch of felt, not on top of another.
        const int n = knocked_++;
        p->transform().SetPosition({8.0f + 1.5f * static_cast<float>(n % 8), 0.8f,
                                    -6.0f + 2.0f * static_cast<float>(n / 8)});
        p->GetComponent<platform::Rigidbody>()->SetVelocity({0.0f, -3.0f, 0.0f});
    }
    void KnockOffAll(const char* prefix, int count = 3) {
        for (int i = 1; i <= count; ++i) KnockOff(prefix + std::to_string(i));
    }
    /// A touch on a pawn that does not drag: a flick of no strength.
    void Tap(const std::string& name) {
        const std::string r = Do("flick " + name + " 0 0");
        ASSERT_NE(r.find("\"ok\":true"), std::string::npos) << r;
    }
    void Run(double seconds) { Do("run " + std::to_string(seconds)); }
    /// Runs frame by frame until `done()` holds, for at most `maxSeconds`; whether it held.
    template <class Done>
    bool RunUntil(Done done, double maxSeconds = 10.0) {
        for (int frame = 0; frame < maxSeconds * 60; ++frame) {
            if (done()) return true;
            Do("run 0.0166667");
        }
        return done();
    }
    bool Lit(const std::string& star) {
        platform::GameObject* s = Find(star);
        return s && s->GetComponent<platform::MeshRenderer>()->enabled();
    }

  private:
    int knocked_ = 0;
    std::unique_ptr<fixtures::TempDir> dir_;  // outlives the game that reads from it
    std::unique_ptr<app::HeadlessGame> game_;
};

}  // namespace battle_test
