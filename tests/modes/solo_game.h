#pragma once
// A headless game of one solo mode on an in-memory store, driven by driver commands, with
// resources replaced by the given files (a small layout, a few challenges) and helpers that
// knock pawns off the board the way a flick would.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "app/headless_game.h"
#include "fixtures/temp_dir.h"
#include "platform/physics/rigidbody.h"
#include "platform/runtime/game_object.h"
#include "platform/store.h"
#include "platform/ui/graphic.h"
#include "scenes/game_scenes.h"

namespace testing_solo {

class SoloGame {
  public:
    /// `resources`: file name ("XmlFile.xml") -> content, served instead of the shipped ones.
    explicit SoloGame(const std::map<std::string, std::string>& resources = {}) {
        if (!resources.empty()) {
            dir_ = std::make_unique<fixtures::TempDir>("solo");
            for (const auto& [name, text] : resources) std::ofstream(dir_->path() / name) << text;
        }
        game_ = std::make_unique<app::HeadlessGame>(scenes::DescribeGame(),
                                                    dir_ ? dir_->path().string() : "");
        game_->runtime().AddSceneLoadedListener([this](const platform::SceneInfo&) { ++loads_; });
    }

    std::string Do(const std::string& command) { return game_->Command(command); }
    /// Runs `command` and expects the driver to accept it.
    void Ok(const std::string& command) {
        const std::string r = Do(command);
        ASSERT_NE(r.find("\"ok\":true"), std::string::npos) << command << ": " << r;
    }
    /// Loads level `level` of `mode` ("TheOne 3") and plays until the player may flick.
    void Open(const std::string& mode, int level) {
        Ok("load " + mode + " " + std::to_string(level));
        ASSERT_EQ(WaitTurn(), "turn");
    }
    /// A layout file with two black pawns in level 1 and in level `last`, one in level 2, in
    /// place of the mode's `file` (Classic's unless given).
    static std::map<std::string, std::string> TwoPawnLevels(
        int last, const std::string& file = "XmlFile.xml") {
        const std::string two = R"(<Pawn x="-2" y="0.6" z="3"/><Pawn x="2" y="0.6" z="3"/>)";
        const std::string tag = "Level" + std::to_string(last);
        return {{file, "<Levels><Level1>" + two + "</Level1>" +
                           R"(<Level2><Pawn x="0" y="0.6" z="3"/></Level2>)" + "<" + tag + ">" +
                           two + "</" + tag + "></Levels>"}};
    }
    /// The reason wait-turn stopped: "turn", "scene", "over" or "timeout".
    std::string WaitTurn(double seconds = 30) {
        const std::string r = Do("wait-turn " + std::to_string(seconds));
        const auto at = r.find("\"reason\":\"");
        return at == std::string::npos ? r : r.substr(at + 10, r.find('"', at + 10) - at - 10);
    }
    app::App& app() { return game_->app(); }
    /// Scenes loaded so far (a reload counts).
    int loads() const { return loads_; }
    platform::Store& store() { return app().store(); }
    double time() { return game_->runtime().time().time(); }
    platform::GameObject* Find(const std::string& name) {
        return game_->runtime().world().Find(name);
    }
    /// Puts a pawn just over the felt beside the board, falling: it lands in the next physics
    /// step, as a pawn knocked off the board does.
    void KnockOff(const std::string& name) {
        platform::GameObject* p = Find(name);
        ASSERT_NE(p, nullptr) << name;
        p->transform().SetPosition(
            {8.0f + 1.5f * static_cast<float>(knocked_++), 0.21f, p->transform().position().z});
        auto* body = p->GetComponent<platform::Rigidbody>();
        body->SetVelocity({0.0f, -3.0f, 0.0f});
    }
    /// A touch on the pawn that does not drag: a flick of no strength.
    void Tap(const std::string& name) { Ok("flick " + name + " 0 0"); }
    static bool Active(const platform::Component* c) {
        return c && c->gameObject().activeInHierarchy();
    }
    static std::string Picture(const platform::Image* image) {
        return image && image->activeSprite() ? image->activeSprite()->name : "";
    }

  private:
    int knocked_ = 0;
    int loads_ = 0;
    std::unique_ptr<fixtures::TempDir> dir_;  // outlives the game that reads from it
    std::unique_ptr<app::HeadlessGame> game_;
};

}  // namespace testing_solo
