// The lobby's scan of the relay's open matches, on a matchmaker that answers from a list:
// which match the invitation names, that a full one is never offered, and when an
// invitation goes (declined, filled, gone, the relay not answering).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/headless_game.h"
#include "net/lobby.h"
#include "platform/log.h"
#include "platform/runtime/game_object.h"
#include "platform/ui/graphic.h"
#include "scenes/game_scenes.h"

namespace {

// Runs the real lobby from the MainMenu scene against a scripted matchmaker, so a test decides
// what each scan of open matches returns. A test fills the shared list, calls FindMM and then
// reads the selected match and the panels straight away, with no frame run in between. That works
// because the matchmaker calls back before List returns. The scene has to be loaded before the
// lobby can be looked up, and the matchmaker swapped in before the first scan.
class ListedMatches final : public Matchmaker {
  public:
    std::vector<LobbyMatch> open;
    bool answers = true;
    void Update() override {}
    // The list is handed over even when `answers` is false, so a failed scan can still carry an
    // open match that the lobby must not offer.
    void List(std::function<void(bool, std::vector<LobbyMatch>)> done) override {
        done(answers, open);
    }
    void Create(const std::string&,
                std::function<void(bool, std::uint64_t, std::unique_ptr<platform::net::Transport>)>
                    done) override {
        // Fails at once with no transport: these tests cover only scanning, never entering a
        // match.
        done(false, 0, nullptr);
    }
    void Join(
        std::uint64_t,
        std::function<void(bool, std::unique_ptr<platform::net::Transport>, platform::net::Address)>
            done) override {
        done(false, nullptr, {});
    }
    void Destroy(std::uint64_t, std::function<void(bool)> done) override { done(true); }
};

// One of two places taken, so there is room to join.
LobbyMatch Open(const std::string& name, std::uint64_t id) {
    return {.name = name, .currentSize = 1, .maxSize = 2, .networkId = id};
}
LobbyMatch Full(const std::string& name, std::uint64_t id) {
    return {.name = name, .currentSize = 2, .maxSize = 2, .networkId = id};
}

struct Lobby {
    app::HeadlessGame game{scenes::DescribeGame()};
    std::shared_ptr<ListedMatches> relay = std::make_shared<ListedMatches>();
    // Not owned: it points into the loaded scene, so it must not be used after `game` is gone.
    LobbyController* lobby = nullptr;
    Lobby() {
        platform::log::SetEcho(false);
        game.Command("load MainMenu");
        lobby = LobbyController::I;
        // A constructor cannot use ASSERT_TRUE, so a missing lobby stays null here and each test
        // checks it first.
        if (lobby) lobby->matchmaker = relay;
    }
    // Empty both without an invitation and without a lobby.
    std::string Invited() const {
        return lobby && lobby->selectedMatch ? lobby->selectedMatch->name : "";
    }
    bool PanelShown() const {
        return lobby && lobby->invitePanel && lobby->invitePanel->gameObject().activeSelf();
    }
    bool LostNoteShown() const {
        return lobby && lobby->lostInvitePanel && lobby->lostInvitePanel->activeSelf();
    }
};

TEST(InvitationTest, TheLastOpenMatchOfAScanIsOfferedAndAFullOneNever) {
    const struct {
        const char* what;
        std::vector<LobbyMatch> open;
        const char* invited;  // "" for none
    } cases[] = {
        {"two open matches: the last", {Open("Ann", 1), Open("Bob", 2)}, "Bob"},
        {"a full match after an open one", {Open("Ann", 1), Full("Cid", 3)}, "Ann"},
        {"a full match before an open one", {Full("Cid", 3), Open("Ann", 1)}, "Ann"},
        {"only full matches", {Full("Cid", 3), Full("Dee", 4)}, ""},
        {"no match", {}, ""},
        {"a name with markup shows as typed",
         {Open("<b>Eve</b>", 5)},
         "\u2039b\u203AEve\u2039/b\u203A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new game per case, so no invitation carries over from the case before.
        Lobby l;
        ASSERT_TRUE(l.lobby);
        l.relay->open = c.open;
        l.lobby->FindMM();
        EXPECT_EQ(l.Invited(), c.invited);
        // Wrapped in std::string because comparing two char pointers would compare addresses, not
        // text.
        EXPECT_EQ(l.PanelShown(), std::string(c.invited) != "");
        if (l.PanelShown() && l.lobby->invitePanel->tHeader) {
            EXPECT_NE(l.lobby->invitePanel->tHeader->text.find(c.invited), std::string::npos);
        }
    }
}

TEST(InvitationTest, AnInvitationGoesWhenDeclinedFilledGoneOrUnansweredAndComesBackWhenOpen) {
    const struct {
        const char* what;
        std::vector<LobbyMatch> next;  // the next scan's list
        bool answers;
        bool lostNote;  // the note that the invitation was missed
    } cases[] = {
        {"the match filled up", {Full("Bob", 2)}, true, true},
        {"the match is gone", {Open("Ann", 1)}, true, true},
        {"no open match any more", {}, true, false},
        {"the relay did not answer", {Open("Bob", 2)}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Lobby l;
        ASSERT_TRUE(l.lobby);
        l.relay->open = {Open("Bob", 2)};
        l.lobby->FindMM();
        ASSERT_EQ(l.Invited(), "Bob");
        // The unanswered case lists Bob again, so only `answers` differs from the first scan.
        l.relay->open = c.next;
        l.relay->answers = c.answers;
        l.lobby->FindMM();
        // Holds even when another match is open: with Bob invited and only Ann listed next, this
        // scan drops Bob without offering Ann.
        EXPECT_EQ(l.Invited(), "");
        EXPECT_FALSE(l.PanelShown());
        EXPECT_EQ(l.LostNoteShown(), c.lostNote);
    }
    // Declined: gone at once, and the next scan offers the same match again.
    Lobby l;
    ASSERT_TRUE(l.lobby);
    l.relay->open = {Open("Bob", 2)};
    l.lobby->FindMM();
    ASSERT_TRUE(l.PanelShown());
    // No scan runs before the checks below, so declining itself must clear the invitation and hide
    // the panel.
    l.lobby->invitePanel->Cancel();
    EXPECT_EQ(l.Invited(), "");
    EXPECT_FALSE(l.PanelShown());
    // The list still holds Bob with id 2: a decline is not remembered against the match.
    l.lobby->FindMM();
    EXPECT_EQ(l.Invited(), "Bob");
    EXPECT_TRUE(l.PanelShown());
}

// By the player's hand: "Invitation!" opens into Accept and Decline; Decline closes it, and
// an accepted one that the relay turns down goes with the note that it was missed.
TEST(InvitationTest, TheInvitationOpensAndAnswersByPresses) {
    Lobby l;
    ASSERT_TRUE(l.lobby);
    auto press = [&](const std::string& path) {
        const std::string a = l.game.Command("press " + path);
        return a.find("\"ok\":true") != std::string::npos;
    };
    const std::string wifi = "Menu/mMultiplayer/Viewport/rootMenu/menuWifi/Invite/";
    l.game.Command("run 2.5");
    ASSERT_TRUE(press("ADSManager/AdCards/AdInterstitial/Card/bAdClose"));
    l.game.Command("run 0.5");
    ASSERT_TRUE(press("Menu/Main/bMultiplayer"));
    l.game.Command("run 0.5");
    ASSERT_TRUE(press("Menu/mMultiplayer/Viewport/rootMenu/Choice/bWiFi"));
    l.game.Command("run 0.5");
    l.relay->open = {Open("Bob", 2)};
    l.lobby->FindMM();
    ASSERT_TRUE(press(wifi + "bInvitation"));
    EXPECT_FALSE(press(wifi + "bInvitation")) << "the collapsed form stayed";
    ASSERT_TRUE(press(wifi + "PanelInvite/bDecline"));
    EXPECT_FALSE(l.PanelShown());
    EXPECT_EQ(l.Invited(), "");
    l.lobby->FindMM();
    ASSERT_TRUE(press(wifi + "bInvitation"));
    ASSERT_TRUE(press(wifi + "PanelInvite/bAccept"));  // this relay refuses every join
    EXPECT_FALSE(l.PanelShown());
    EXPECT_TRUE(l.LostNoteShown());
}

}  // namespace
