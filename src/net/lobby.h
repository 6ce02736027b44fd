#pragma once
// LobbyController: the networked match's lobby manager. It lives in "MainMenu" and is kept
// across scene loads, so the play scene and the pause menu can reach it. It gives the device
// its player name, scans the relay matchmaker for open matches and turns one into an
// invitation, creates, joins and drops matches, hosts on a port or connects to an address
// for a match without the relay, exchanges the two players' names, brings both devices into
// "Multiplayer" once both are ready, and takes this device back to the menu when the other
// one goes ("The other player left"), or on to "FireworkMultiplayer" after a finished match.
//
// It is the networking layer's lobby manager (platform/net/lobby.h) with the game's hooks:
// the layer's lobby players (LobbyPlayerManager here, with the player's name) carry the ready
// flags, and the layer switches both devices to the play scene once both are ready and makes
// a player object (PeerPlayer) for each there. The host is ready as soon as its lobby player
// exists; the joining player presses the ready button.
//
// The relay matchmaker's client is reached through `Matchmaker` (net/lobby_matchmaker.h); the
// scan and the relay buttons do nothing while the lobby has none. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "net/lobby_matchmaker.h"
#include "net/net_messages.h"
#include "platform/net/lobby.h"
#include "platform/net/net_object.h"
#include "platform/net/transport.h"

namespace comeback {
struct MatchSnapshot;
}

namespace platform {
class Button;
class Text;
}  // namespace platform
namespace platform::net {
class NetSession;
}

class LobbyController;
class WaitWindow;

/// A device's lobby player: the layer's lobby player (slot and ready flag) with the player's
/// name.
class LobbyPlayerManager
    : public platform::net::NetBehaviour<LobbyPlayerManager, platform::net::NetworkLobbyPlayer> {
  public:
    static constexpr const char* kNetClass = netmsg::kLobbyPlayerManager;
    static constexpr std::uint32_t kTemplateId = 31;

    std::string playerName;  ///< synchronised, hook OnMyName
    int playerNum = 0;
    LobbyController* lobby = nullptr;

    template <class V>
    void Fields(V& v) {
        netmsg::LobbyPlayerManagerSync(*this, v);
        v.Local("playerNum", playerNum);
    }
    static void NetMessages(platform::net::MessageTable<LobbyPlayerManager>& t);

    void Start() override;
    void OnClientEnterLobby() override;
    void SetPlayerName();
    void CmdSendNameToServer(std::string nameToSend, platform::net::NetRef gameObjectToChange);
    void OnMyName(std::string newName);
    const char* TypeName() const override { return "LobbyPlayerManager"; }
};

/// The invitation: a collapsed button that opens into a panel with accept and decline.
class LobbyInvite : public platform::Behaviour<LobbyInvite> {
  public:
    platform::Text* tHeader = nullptr;
    platform::GameObject* ButtonInvite = nullptr;  ///< the collapsed form
    platform::GameObject* PanelInvite = nullptr;   ///< the opened form
    LobbyController* Lobby = nullptr;

    void ShowInvite();
    /// Back to the collapsed form, hidden; the lobby keeps the match.
    void Hide();
    /// Declines: back to the collapsed form, hidden, and the lobby forgets the match (the
    /// next scan may offer it again).
    void Cancel();

    void RemapRefs(const platform::RefMap& map) override;
    const char* TypeName() const override { return "LobbyInvite"; }
};

class LobbyController
    : public platform::Behaviour<LobbyController, platform::net::NetworkLobbyManager> {
  public:
    static constexpr const char* kPlayScene = "Multiplayer";
    static constexpr const char* kLobbyScene = "MainMenu";
    static constexpr const char* kResultScene = "FireworkMultiplayer";
    static constexpr int kMatchSize = 2;
    /// The UDP port a device hosts on for a match by address when none is given.
    static constexpr std::uint16_t kDirectPort = 7780;
    static constexpr double kFirstScan = 1.0;
    static constexpr double kScanPeriod = 5.0;
    static constexpr float kReachabilityRetry = 5.0f;
    /// How long the note that the other player left stays up.
    static constexpr double kLeftNoteSeconds = 4.0;

    static LobbyController* I;

    LobbyInvite* invitePanel = nullptr;
    WaitWindow* waitWindow = nullptr;
    WaitWindow* joinWindow = nullptr;
    platform::Button* bPlayerReady = nullptr;
    platform::GameObject* joinPanel = nullptr;
    platform::GameObject* lostInvitePanel = nullptr;
    platform::GameObject* m_Menu = nullptr;
    platform::GameObject* m_ModeMultiplayer = nullptr;
    platform::Text* m_PlayerName = nullptr;
    /// The note that the other device, or the relay, went away (shown on a screen canvas of
    /// its own).
    platform::Text* leftNote = nullptr;
    /// The host-by-address panel's line: this device's address and the port, while hosting.
    platform::Text* hostInfo = nullptr;
    int playerCount = 0;
    std::optional<LobbyMatch> selectedMatch;
    std::string playerName;
    bool isServer = false;
    std::uint64_t m_CurrentMatchID = 0;
    std::string inviteText, inviteFromText, foundPlayerText, leftText, relayLostText, hostingText,
        noAnswerText, relayFullText, waitingText, comingBackText, secondsText;
    bool NoInternet = false;
    float timer = 0.0f;
    /// The relay matchmaker's client; null: no relay play.
    std::shared_ptr<Matchmaker> matchmaker;

    /// What the driver shows of the lobby: "idle", "scanning", "invited", "hosting",
    /// "joining", "connected", "in-match".
    std::string State() const;
    /// The other device's name as it arrived (plain), "" while none.
    const std::string& otherPlayerName() const { return otherName_; }
    /// Seconds the other device (or, on a client, the host) has left to come back; 0 while
    /// nobody is away.
    double awaySecondsLeft() const;

    std::string GetPlayerName();
    void ButtonCreateMM();
    void ButtonJoinMatch();
    void ButtonDestroyMM();
    void FindMM();
    void StartInvoke();
    void DropMatch();
    void Cancel();
    void SetClientName(const std::string& clientName);
    void AddListenerToReadyButton(std::function<void()> action);
    void EndGame();
    /// Presses the ready button as the player would (the driver's `net ready`).
    bool PressReady();

    /// A match without the relay: host on `port` (0: kDirectPort), or connect to `address`
    /// ("a.b.c.d" or "host:port"). False (and `error`) when it cannot even start.
    bool HostDirect(std::uint16_t port, std::string* error);
    bool ConnectDirect(const std::string& address, std::string* error);
    /// The port this device hosts on, 0 when it does not.
    std::uint16_t hostPort() const;
    /// The port a match by address is hosted on and connected to: the setting "DirectPort",
    /// else kDirectPort.
    std::uint16_t DirectPort() const;
    /// "a.b.c.d" (on DirectPort) or "a.b.c.d:port", read by our own rules (four decimal
    /// groups 0-255; "010" is ten), as the numeric address it names; nullopt for anything else.
    std::optional<platform::net::Address> DirectAddress(std::string_view text) const;
    /// One of the lobby's windows (the host's wait, the joining device's) is up.
    bool WindowShown() const;
    /// Hides both windows and the ready button, their countdowns reset.
    void CloseWindows();

    void Awake() override;
    void Start() override;
    void Update() override;
    void OnDestroy() override;
    void RemapRefs(const platform::RefMap& map) override;
    const char* TypeName() const override { return "LobbyController"; }

    // The layer's lobby hooks.
    platform::GameObject* OnLobbyServerCreateLobbyPlayer(platform::net::ConnectionId c) override;
    platform::GameObject* OnLobbyServerCreateGamePlayer(platform::net::ConnectionId c) override;
    void OnLobbyServerDisconnect(platform::net::ConnectionId c) override;
    void OnLobbyClientConnect() override;
    void OnLobbyClientDisconnect(const std::string& reason) override;
    void OnLobbyClientSceneChanged(const std::string& scene) override;
    void OnLobbyStopHost() override;
    void OnLobbyServerSeatHeld(platform::net::ConnectionId c) override;
    void OnLobbyServerRejoin(platform::net::ConnectionId c) override;
    void OnLobbyServerRejoinReady(platform::net::ConnectionId c) override;
    void OnLobbyClientReconnecting(const std::string& reason) override;
    void OnLobbyClientRejoined() override;

    /// Registers every networked class of the match with the layer (idempotent).
    static void RegisterNetClasses();

    // From the lobby players.
    void LobbyPlayerStarted(LobbyPlayerManager& player);

  private:
    platform::net::NetSession& Session();
    void SceneLoaded(const std::string& scene);
    void OnMatchList(bool ok, const std::vector<LobbyMatch>& matches);
    void StopNetwork();
    /// The other device went away: back to the menu, with the note, without a winner.
    void OtherPlayerLeft();
    void HostedMatchEnded(std::uint64_t matchId);
    void ShowLeftNote();
    platform::Sequence HideLeftNote();
    /// What shows and hides the note: its label's backdrop.
    platform::GameObject& NotePanel();
    /// The match has begun here (or this device is back in it): the host holds the other's
    /// seat if it drops, the client tries its host again, and notes how it got in.
    void MatchBegins();
    /// At the program's start: back into the match this device was playing when it was
    /// killed, by the way it got in, if that was recent.
    void TryComeBack();
    /// The relay's part of coming back: join the match again (its seat may be free only once
    /// the relay has seen the old connection go), until the window closes.
    void RejoinThroughRelay(std::uint64_t matchId, double until);
    /// "Waiting for the other player… N s" while it is away, on the note.
    void ShowAway();
    /// A host started again within the window of the match it hosted: hosts it again by the
    /// same way (the port, or the relay's match taken back), the other device's seat held
    /// for its token, and plays on from the snapshot. False when it cannot.
    bool ResumeHosting(const comeback::MatchSnapshot& snapshot);
    void ResumeWith(std::unique_ptr<platform::net::Transport> transport,
                    const comeback::MatchSnapshot& snapshot);
    /// Host: notes for its snapshots the way the client (`c`) came and its token.
    void NoteHostedMatch(platform::net::ConnectionId c);

    std::shared_ptr<platform::net::NetSession> session_;
    int scanInvoke_ = -1;
    int sceneListener_ = 0;
    bool joining_ = false;
    bool connected_ = false;
    bool inMatch_ = false;
    /// The note to show once this device is back in the menu; empty: none.
    std::string pendingNote_;
    std::string otherName_;
    std::string hostAddress_;
    /// The relay ended the match this device hosts while the other player was in it.
    bool relayLost_ = false;
    /// Where this device is connecting by address, for the note when nobody answers.
    std::string joiningAddress_;
    std::uint16_t hostPort_ = 0;
    /// The relay's match this device joined, for coming back to it.
    std::uint64_t joinedMatchId_ = 0;
    /// The other device dropped and may come back (host), or the host did (client).
    bool away_ = false;
    /// Unscaled seconds until this device notes again that its match goes on.
    double seenIn_ = 0;
    /// A host resuming: the seat held for the other device, whose player object it makes.
    platform::net::ConnectionId reservedSeat_ = 0;
};
