#include "net/lobby.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cmath>
#include <ctime>

#include "l10n/localization.h"
#include "net/comeback.h"
#include "net/lobby_windows.h"
#include "net/match_snapshot.h"
#include "net/peer_game_controller.h"
#include "net/peer_pawn.h"
#include "net/peer_player.h"
#include "net/peer_stars.h"
#include "net/plain_text.h"
#include "net/relay_matchmaker.h"
#include "platform/log.h"
#include "platform/net/enet_transport.h"
#include "platform/net/session.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/world.h"
#include "platform/store.h"
#include "platform/system.h"
#include "platform/ui/controls.h"
#include "platform/ui/graphic.h"

namespace plog = platform::log;
namespace pnet = platform::net;

LobbyController* LobbyController::I = nullptr;

namespace {

// This device's address for the host-by-address panel: the first IPv4 address of an
// interface that is up and not the loopback one, else the loopback address.
std::string OwnAddress() {
    std::string found = "127.0.0.1";
    ifaddrs* list = nullptr;
    // On failure there is no list to free, so the loopback address is returned directly.
    if (getifaddrs(&list) != 0) return found;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        // An interface can be listed without an address, and the cast below is valid only for
        // AF_INET entries.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if (!inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) continue;
        if (std::string(text).rfind("127.", 0) == 0) continue;
        found = text;
        // Leaves by break, not return, so that the list is still freed.
        break;
    }
    freeifaddrs(list);
    return found;
}

// Accepts null because the menu's pieces are unbound outside "MainMenu" and callbacks can still
// arrive then.
void Show(platform::GameObject* o, bool on) {
    if (o) o->SetActive(on);
}
void Show(platform::Component* c, bool on) {
    if (c) c->gameObject().SetActive(on);
}

// The lobby player's template, made anew for every "MainMenu" (templates go with their scene).
platform::GameObject* LobbyPlayerTemplate(platform::World& world) {
    platform::GameObject* o = world.CreateTemplate("LobbyPlayer");
    o->AddComponent<pnet::NetworkIdentity>();
    o->AddComponent<LobbyPlayerManager>();
    return o;
}

}  // namespace

// ---- LobbyPlayerManager ----------------------------------------------------------------------

void LobbyPlayerManager::NetMessages(pnet::MessageTable<LobbyPlayerManager>& t) {
    t.Add(netmsg::kCmdSendNameToServer, &LobbyPlayerManager::CmdSendNameToServer);
}

void LobbyPlayerManager::Start() {
    lobby = LobbyController::I;
    NetworkLobbyPlayer::Start();
}

void LobbyPlayerManager::OnClientEnterLobby() {
    // This callback may come before Start has set `lobby`, so the lookup is repeated here.
    if (!lobby) lobby = LobbyController::I;
    if (lobby) lobby->LobbyPlayerStarted(*this);
}

void LobbyPlayerManager::SetPlayerName() {
    if (!isClient()) {
        plog::Warning("SetPlayerName: this device runs no client; the name is not sent");
        return;
    }
    SendCommand(netmsg::kCmdSendNameToServer, playerName, pnet::NetRef{netId()});
}

void LobbyPlayerManager::CmdSendNameToServer(std::string nameToSend, pnet::NetRef) {
    // The reference is read and ignored: the layer already knows which connection sent it.
    pnet::NetSession* s = pnet::NetSession::Of(runtime());
    // The host's own name stops here: SetClientName puts the name into the waiting window as the
    // player found, and that must be the other player.
    const pnet::NetworkIdentity* id = identity();
    if (!s || !id || s->isLocalConnection(id->owner()) || id->owner() == pnet::kHostConnection)
        return;
    const std::string shown = PlainName(nameToSend);
    // The synced variable carries the name to the clients; the call after it updates only this
    // device's window.
    SetSyncVar(playerName, shown);
    if (lobby) lobby->SetClientName(shown);
}

void LobbyPlayerManager::OnMyName(std::string newName) {
    playerName = PlainName(newName);
}

// ---- LobbyInvite -----------------------------------------------------------------------------

void LobbyInvite::RemapRefs(const platform::RefMap& map) {
    map(tHeader);
    map(ButtonInvite);
    map(PanelInvite);
    map(Lobby);
}

void LobbyInvite::ShowInvite() {
    Show(ButtonInvite, false);
    Show(PanelInvite, true);
}

void LobbyInvite::Hide() {
    Show(ButtonInvite, true);
    Show(PanelInvite, false);
    gameObject().SetActive(false);
}

void LobbyInvite::Cancel() {
    Hide();
    if (Lobby) Lobby->Cancel();
}

// ---- LobbyController: life ---------------------------------------------------------------------

void LobbyController::RemapRefs(const platform::RefMap& map) {
    map(invitePanel);
    map(waitWindow);
    map(joinWindow);
    map(bPlayerReady);
    map(joinPanel);
    map(lostInvitePanel);
    map(m_Menu);
    map(m_ModeMultiplayer);
    map(m_PlayerName);
    map(leftNote);
    map(hostInfo);
}

void LobbyController::Awake() {
    if (I && I != this) {
        // One lobby for the program's run: a second "MainMenu" brings its copy, which goes.
        world().Destroy(&gameObject());
        return;
    }
    I = this;
    PeerGameController::backToMenu = [this] { ButtonDestroyMM(); };
    RegisterNetClasses();
    if (!pnet::NetSession::Of(runtime())) session_ = std::make_shared<pnet::NetSession>(runtime());
    lobbyPlayerTemplate = LobbyPlayerManager::kTemplateId;
    gamePlayerTemplate = PeerPlayer::kTemplateId;
    matchSize = kMatchSize;
    lobbyScene = kLobbyScene;
    playScene = kPlayScene;
    NetworkLobbyManager::Awake();  // kept across loads, and the layer's callbacks wired
    Session().SetDeviceToken(comeback::DeviceToken(runtime().services().store));
    if (matchmaker) {
        matchmaker->onHostedMatchEnded = [this](std::uint64_t id) { HostedMatchEnded(id); };
        // The other player's connection goes next, through the relay: the note says what
        // went.
        matchmaker->onRelayLostMidMatch = [this] { relayLost_ = true; };
    }
    Session().RegisterSpawnable(LobbyPlayerManager::kTemplateId, LobbyPlayerTemplate(world()));
    sceneListener_ = runtime().AddSceneLoadedListener(
        [this](const platform::SceneInfo& scene) { SceneLoaded(scene.name); });
}

void LobbyController::OnDestroy() {
    if (I != this) return;
    // The game is closing (its window closed, say): the other device is told as the
    // session's connections close, and this one says so.
    if (const pnet::NetSession* s = pnet::NetSession::Of(runtime());
        s && (s->isServer() || s->isClient()))
        plog::Info(inMatch_ ? "Leaving the match: the game is closing"
                            : "Leaving the lobby: the game is closing");
    runtime().RemoveSceneLoadedListener(sceneListener_);
    if (matchmaker) {
        matchmaker->onHostedMatchEnded = nullptr;
        matchmaker->onRelayLostMidMatch = nullptr;
    }
    NetworkLobbyManager::OnDestroy();
    // Closing is leaving on purpose: said now, while the relay's link is still here (the
    // session may outlive the lobby), so the other device goes to the menu at once instead
    // of holding this one's seat; and nothing to come back to at the next start.
    if (pnet::NetSession* s = pnet::NetSession::Of(runtime())) {
        if (s->isServer())
            s->StopHost();
        else
            s->StopClient();
    }
    comeback::ForgetRoute(runtime().services().store);
    comeback::ForgetSnapshot(runtime().services().store);
    comeback::SetHostedMatch(std::nullopt);
    session_.reset();
    PeerGameController::backToMenu = nullptr;
    I = nullptr;
}

void LobbyController::RegisterNetClasses() {
    // Both devices register the whole table before they meet: the handshake compares it.
    pnet::RegisterNetClass<LobbyPlayerManager>();
    pnet::RegisterNetClass<PeerGameController>();
    pnet::RegisterNetClass<PeerPawn>();
    pnet::RegisterNetClass<PeerPawnEnemy>();
    pnet::RegisterNetClass<PeerPawnMotion>();
    pnet::RegisterNetClass<PeerPlayer>();
    pnet::RegisterNetClass<PeerTouchControls>();
    pnet::RegisterNetClass<PeerStarController>();
}

pnet::NetSession& LobbyController::Session() {
    return *pnet::NetSession::Of(runtime());
}

void LobbyController::Start() {
    GetPlayerName();
    platform::Runtime& rt = runtime();
    inviteText = Localization::Caption(rt, "tInvite");
    inviteFromText = Localization::Caption(rt, "tInviteFrom");
    foundPlayerText = Localization::Caption(rt, "tFoundPlayer");
    leftText = Localization::Caption(rt, "tPlayerLeft");
    relayLostText = Localization::Caption(rt, "tRelayLost");
    relayFullText = Localization::Caption(rt, "tRelayFull");
    hostingText = Localization::Caption(rt, "tHosting");
    noAnswerText = Localization::Caption(rt, "tNoAnswer");
    waitingText = Localization::Caption(rt, "tWaitingPlayer");
    comingBackText = Localization::Caption(rt, "tComingBack");
    secondsText = Localization::Caption(rt, "tSecondsShort");
    StartInvoke();
    TryComeBack();
}

std::string LobbyController::GetPlayerName() {
    // Made up once and then kept, so the hosted match and the lobby player carry the same name.
    // With 482 drawn and the English prefix it reads "player #482".
    if (playerName.empty()) {
        // "player #" in the device's language; the English words when the table lacks them,
        // so that the name is never a bare number.
        std::string prefix = Localization::Caption(runtime(), "tPlayerNumber");
        if (prefix.empty()) prefix = "player #";
        playerName = prefix + std::to_string(runtime().random().Range(100, 999));
        if (m_PlayerName) m_PlayerName->text = playerName;
    }
    return playerName;
}

void LobbyController::Update() {
    if (matchmaker) matchmaker->Update();
    if (away_) ShowAway();
    if (inMatch_) {
        seenIn_ -= runtime().time().unscaledDeltaTime();
        if (seenIn_ <= 0) {
            seenIn_ = comeback::kSeenEverySeconds;
            if (Session().isServer())
                comeback::SnapshotSeenNow(runtime().services().store, std::time(nullptr));
            else
                comeback::SeenNow(runtime().services().store, std::time(nullptr));
        }
    }
    if (!NoInternet) return;
    timer += static_cast<float>(runtime().time().deltaTime());
    if (timer <= kReachabilityRetry) return;
    timer = 0;
    const platform::System* system = runtime().services().system;
    if (!system || system->InternetReachability() != platform::Reachability::NotReachable) {
        NoInternet = false;
        StartInvoke();
    }
}

std::string LobbyController::State() const {
    // The order matters because several of these hold at once: a running match still has its
    // session, and an invitation is shown while the scan goes on. The more advanced state is
    // tested first.
    if (inMatch_) return "in-match";
    const pnet::NetSession* s = pnet::NetSession::Of(runtime());
    if (s && s->isServer()) return s->connections().size() >= kMatchSize ? "connected" : "hosting";
    if (s && s->isClient()) return "connected";
    if (joining_) return "joining";
    if (selectedMatch) return "invited";
    if (scanInvoke_ >= 0) return "scanning";
    return "idle";
}

std::uint16_t LobbyController::hostPort() const {
    return hostPort_;
}

// ---- scanning and invitations ----------------------------------------------------------------

void LobbyController::StartInvoke() {
    if (!matchmaker) return;  // no relay to scan
    const platform::System* system = runtime().services().system;
    if (system && system->InternetReachability() == platform::Reachability::NotReachable) {
        NoInternet = true;
        timer = 0;
        return;
    }
    // scanInvoke_ is -1 when no scan runs. This test makes repeated calls harmless, as when a
    // caller loads the menu and SceneLoaded asks again. Each CancelInvoke must therefore be
    // followed by setting it to -1, or the scan could not start again.
    if (scanInvoke_ >= 0) return;
    scanInvoke_ = InvokeRepeating([this] { FindMM(); }, kFirstScan, kScanPeriod);
}

void LobbyController::FindMM() {
    if (!matchmaker) return;
    matchmaker->List(
        [this](bool ok, std::vector<LobbyMatch> matches) { OnMatchList(ok, matches); });
}

void LobbyController::OnMatchList(bool ok, const std::vector<LobbyMatch>& matches) {
    if (!ok || matches.empty()) {
        if (invitePanel && invitePanel->gameObject().activeSelf()) invitePanel->Cancel();
        return;
    }
    if (selectedMatch) {
        bool seen = false;
        for (const LobbyMatch& m : matches) {
            if (m.name != selectedMatch->name) continue;
            seen = true;
            if (m.currentSize >= m.maxSize) {
                DropMatch();
                return;
            }
        }
        if (!seen) DropMatch();
        return;
    }
    for (const LobbyMatch& m : matches) {
        if (m.currentSize >= m.maxSize) continue;
        LobbyMatch shown = m;
        shown.name = PlainName(m.name);
        selectedMatch = shown;
        plog::Info("Invitation from " + shown.name);
        if (invitePanel) {
            invitePanel->gameObject().SetActive(true);
            if (invitePanel->tHeader)
                invitePanel->tHeader->text = "<b>" + shown.name + "</b>\n" + inviteText;
        }
    }
}

void LobbyController::DropMatch() {
    plog::Info("Вы не успели принять приглашение");
    // Callers may come without an invitation, as after a direct connection fails; then no
    // lost-invitation panel appears.
    if (!selectedMatch) return;
    Show(lostInvitePanel, true);
    if (invitePanel) invitePanel->Cancel();
    // The panel's Cancel normally clears this already; the reset here covers a lobby with no panel
    // bound.
    selectedMatch.reset();
}

void LobbyController::Cancel() {
    selectedMatch.reset();
}

// ---- creating, joining, leaving ----------------------------------------------------------------

void LobbyController::ButtonCreateMM() {
    const std::string name = GetPlayerName();
    CancelInvoke();
    scanInvoke_ = -1;
    plog::Info("matchName: " + name);
    Show(waitWindow, true);
    if (waitWindow) waitWindow->Reset();
    isServer = true;
    if (!matchmaker) return;  // the window's countdown takes the player back
    matchmaker->Create(
        name, [this](bool ok, std::uint64_t id, std::unique_ptr<pnet::Transport> transport) {
            plog::Info("OnMatchCreate");
            if (!ok && isServer && matchmaker && matchmaker->LastFailureWasFull()) {
                // No room on the server: say so now rather than wait out the countdown.
                Show(waitWindow, false);
                if (waitWindow) waitWindow->Reset();
                isServer = false;
                pendingNote_ = relayFullText;
                ShowLeftNote();
                StartInvoke();
                return;
            }
            if (!ok || !transport || !isServer) return;
            Session().StartHost(std::move(transport));
            m_CurrentMatchID = id;
        });
}

void LobbyController::ButtonJoinMatch() {
    CancelInvoke();
    scanInvoke_ = -1;
    if (!matchmaker || !selectedMatch) return;
    const LobbyMatch match = *selectedMatch;
    // Accepted: the invitation has done its part (and Accept cannot be pressed twice); the
    // match stays selected until the relay answers, for the note if the join fails.
    if (invitePanel) invitePanel->Hide();
    matchmaker->Join(
        match.networkId,
        [this, match](bool ok, std::unique_ptr<pnet::Transport> transport, pnet::Address address) {
            std::string error;
            if (ok && transport && StartClient(std::move(transport), address, &error)) {
                selectedMatch.reset();
                joining_ = true;
                plog::Info("Joined the match of " + match.name);
                joinedMatchId_ = match.networkId;
                Show(joinPanel, true);
                if (joinWindow) joinWindow->SetTittle(inviteFromText + " " + match.name);
                return;
            }
            if (!error.empty()) plog::Warning("Join: " + error);
            DropMatch();
            if (!ok && matchmaker && matchmaker->LastFailureWasFull()) {
                pendingNote_ = relayFullText;
                ShowLeftNote();
            }
            StartInvoke();
        });
}

bool LobbyController::HostDirect(std::uint16_t port, std::string* error) {
    pnet::NetSession& s = Session();
    if (s.isServer() || s.isClient() || joining_) {
        // Shown to the player (the keypad says it): in the game's language.
        if (error) *error = Localization::Caption(runtime(), "tMatchRunning");
        return false;
    }
    pnet::EnetOptions options;
    options.maxPeers = kMatchSize;
    options.sim = NetSimFrom(runtime().services());
    auto transport = pnet::EnetTransport::Create(options, error);
    if (!transport || !transport->Listen(port ? port : DirectPort(), error)) return false;
    const std::uint16_t bound = transport->LocalPort();
    CancelInvoke();
    scanInvoke_ = -1;
    StartHost(std::move(transport));
    isServer = true;
    hostPort_ = bound;
    hostAddress_ = OwnAddress() + ":" + std::to_string(bound);
    if (hostInfo) hostInfo->text = hostingText + " " + hostAddress_;
    Show(waitWindow, true);
    if (waitWindow) {
        waitWindow->Reset();
        // The one thing the other player must type: in the window, which covers the page.
        waitWindow->SetTittle(waitWindow->baseTitle + "\n" + hostingText + " " + hostAddress_);
    }
    plog::Info("Hosting on port " + std::to_string(bound));
    return true;
}

bool LobbyController::ConnectDirect(const std::string& text, std::string* error) {
    pnet::NetSession& s = Session();
    if (s.isServer() || s.isClient() || joining_) {
        // Shown to the player (the keypad says it): in the game's language.
        if (error) *error = Localization::Caption(runtime(), "tMatchRunning");
        return false;
    }
    // Read here, by our own rules, and connected to as the number it is: nothing typed is
    // ever looked up as a name.
    const std::optional<pnet::Address> address = DirectAddress(text);
    if (!address) {
        if (error)
            *error = Localization::Caption(runtime(), "tNotAddress") + " '" + PlainName(text) +
                     "' " + Localization::Caption(runtime(), "tAddressForm");
        return false;
    }
    pnet::EnetOptions options;
    options.maxPeers = 1;
    options.sim = NetSimFrom(runtime().services());
    auto transport = pnet::EnetTransport::Create(options, error);
    if (!transport || !StartClient(std::move(transport), *address, error)) return false;
    CancelInvoke();
    scanInvoke_ = -1;
    joining_ = true;
    joiningAddress_ = address->ToString();
    Show(joinPanel, true);
    if (joinWindow) joinWindow->SetTittle(inviteFromText + " " + joiningAddress_);
    return true;
}

std::uint16_t LobbyController::DirectPort() const {
    const platform::Store* store = runtime().services().store;
    const int port = store ? store->GetInt("DirectPort", kDirectPort) : kDirectPort;
    return port > 0 && port <= 65535 ? static_cast<std::uint16_t>(port) : kDirectPort;
}

std::optional<pnet::Address> LobbyController::DirectAddress(std::string_view text) const {
    std::uint16_t port = DirectPort();
    if (const auto colon = text.find(':'); colon != std::string_view::npos) {
        const auto withPort = pnet::ParseAddress(text);
        if (!withPort) return std::nullopt;
        port = withPort->port;
        text = text.substr(0, colon);
    }
    const auto ip = pnet::ParseIPv4(text);
    if (!ip) return std::nullopt;
    return pnet::Address{pnet::FormatIPv4(*ip), port};
}

void LobbyController::ButtonDestroyMM() {
    // In the menu the player stays on the page the window lay over, where the way on is (its
    // panel's buttons, Back); hiding the page there left a bare felt with nothing to press.
    if (runtime().activeScene().name != kLobbyScene) Show(m_ModeMultiplayer, false);
    CloseWindows();
    if (isServer && matchmaker && m_CurrentMatchID != 0) {
        const std::uint64_t id = m_CurrentMatchID;
        m_CurrentMatchID = 0;
        matchmaker->Destroy(id, [](bool) { plog::Info("OnDestroyMatch"); });
    }
    StopNetwork();
    selectedMatch.reset();
    if (runtime().activeScene().name != kLobbyScene) runtime().LoadScene(kLobbyScene);
    StartInvoke();
}

bool LobbyController::WindowShown() const {
    return (waitWindow && waitWindow->gameObject().activeInHierarchy()) ||
           (joinPanel && joinPanel->activeInHierarchy());
}

void LobbyController::CloseWindows() {
    Show(waitWindow, false);
    Show(joinPanel, false);
    if (waitWindow) waitWindow->Reset();
    if (joinWindow) joinWindow->Reset();
    if (bPlayerReady) bPlayerReady->gameObject().SetActive(false);
}

void LobbyController::StopNetwork() {
    pnet::NetSession& s = Session();
    // The session says nothing of a stop made here: this device knows it is leaving.
    if (s.isServer())
        s.StopHost();
    else
        s.StopClient();
    s.SetSeatHold(0);
    s.SetReconnectWindow(0);
    comeback::ForgetRoute(runtime().services().store);
    comeback::ForgetSnapshot(runtime().services().store);
    comeback::SetHostedMatch(std::nullopt);
    comeback::SetResume(std::nullopt);
    reservedSeat_ = 0;
    joinedMatchId_ = 0;
    if (away_ && leftNote) NotePanel().SetActive(false);
    away_ = false;
    isServer = false;
    relayLost_ = false;
    joining_ = false;
    connected_ = false;
    inMatch_ = false;
    otherName_.clear();
    hostAddress_.clear();
    joiningAddress_.clear();
    hostPort_ = 0;
    if (hostInfo) hostInfo->text.clear();
}

bool LobbyController::PressReady() {
    // A hidden button counts as not pressable, so the caller gets false until
    // AddListenerToReadyButton has shown it. The press then runs the same listener as a tap.
    if (!bPlayerReady || !bPlayerReady->gameObject().activeSelf()) return false;
    bPlayerReady->onClick.Invoke();
    return true;
}

void LobbyController::SetClientName(const std::string& clientName) {
    otherName_ = PlainName(clientName);
    plog::Info("Player found: " + otherName_);
    if (waitWindow) waitWindow->SetTittle(foundPlayerText + " " + otherName_);
}

void LobbyController::AddListenerToReadyButton(std::function<void()> action) {
    if (!bPlayerReady) return;
    bPlayerReady->onClick.RemoveAllListeners();
    bPlayerReady->onClick.AddListener(std::move(action));
    if (!bPlayerReady->gameObject().activeSelf()) plog::Info("The ready button is shown");
    bPlayerReady->gameObject().SetActive(true);
}

void LobbyController::EndGame() {
    // Called when the menu loads: a finished match leaves a winner flag set, and the player is
    // sent on to the result screen. FireworksMultiplayer::Init clears the flags, so the next
    // return stays in the menu.
    if (PeerGameController::p1Win || PeerGameController::p2Win) runtime().LoadScene(kResultScene);
}

// ---- the layer's callbacks -------------------------------------------------------------------

platform::GameObject* LobbyController::OnLobbyServerCreateLobbyPlayer(pnet::ConnectionId c) {
    playerCount += 1;
    platform::GameObject* o = NetworkLobbyManager::OnLobbyServerCreateLobbyPlayer(c);
    if (!o) return nullptr;
    o->name = "PLayer " + std::to_string(playerCount);
    if (auto* p = o->GetComponent<LobbyPlayerManager>()) p->playerNum = playerCount;
    return o;
}

platform::GameObject* LobbyController::OnLobbyServerCreateGamePlayer(pnet::ConnectionId c) {
    if (!inMatch_) MatchBegins();
    inMatch_ = true;
    if (!Session().isLocalConnection(c)) NoteHostedMatch(c);
    platform::GameObject* made = NetworkLobbyManager::OnLobbyServerCreateGamePlayer(c);
    if (reservedSeat_ != 0 && Session().isLocalConnection(c)) {
        // Resuming: the other device's player object is made now, in its order (player 2),
        // owned by its held seat; the device takes it back with the seat.
        const pnet::ConnectionId seat = reservedSeat_;
        reservedSeat_ = 0;
        NetworkLobbyManager::OnLobbyServerCreateGamePlayer(seat);
    }
    return made;
}

void LobbyController::NoteHostedMatch(pnet::ConnectionId c) {
    comeback::MatchSnapshot route;
    route.clientToken = Session().connectionToken(c);
    if (m_CurrentMatchID != 0 && matchmaker) {
        route.route = comeback::MatchSnapshot::Route::Relay;
        route.matchId = m_CurrentMatchID;
        route.ownerToken = matchmaker->HostedToken();
    } else if (hostPort_ != 0) {
        route.route = comeback::MatchSnapshot::Route::Address;
        route.port = hostPort_;
    } else {
        return;
    }
    comeback::SetHostedMatch(route);
}

void LobbyController::OnLobbyStopHost() {
    plog::Info("OnStopHost");
}

void LobbyController::LobbyPlayerStarted(LobbyPlayerManager& player) {
    // The other player's object also enters the lobby on this device; it must not take over the
    // ready button or send this device's name.
    if (!player.isOwned()) return;
    // This device's own lobby player: its name, sent to the host; the ready button sends its
    // ready signal. The host is ready at once.
    player.OnMyName(GetPlayerName());
    player.SetPlayerName();
    LobbyPlayerManager* p = &player;
    // The button can outlive the player object. The handle gives null once the object is gone, and
    // a press then does nothing.
    platform::Handle<LobbyPlayerManager> handle(p);
    AddListenerToReadyButton([handle] {
        if (LobbyPlayerManager* lp = handle.get()) lp->SendReadyToBeginMessage();
    });
    if (player.isServer()) player.SendReadyToBeginMessage();
}

void LobbyController::OnLobbyClientConnect() {
    joining_ = false;
    // Remembered for OnLobbyClientDisconnect, which tells a player who left from a connection that
    // never came about.
    connected_ = true;
}

void LobbyController::OnLobbyClientSceneChanged(const std::string& scene) {
    plog::Info("OnLobbyClientSceneChanged");
    if (waitWindow) waitWindow->Reset();
    if (joinWindow) joinWindow->Reset();
    Show(m_Menu, false);
    Show(waitWindow, false);
    Show(m_ModeMultiplayer, false);
    if (scene == kPlayScene) {
        inMatch_ = true;
        PeerGameController::sPlayers.clear();
        MatchBegins();
    }
}

// ---- coming back -----------------------------------------------------------------------------

void LobbyController::MatchBegins() {
    pnet::NetSession& s = Session();
    if (s.isServer()) {
        s.SetSeatHold(comeback::kWindowSeconds);
        return;
    }
    // By address the session tries the host again; through the relay, the relay keeps the
    // match for a host that vanished and says when it is back (a lost relay ends it).
    const auto a = pnet::ParseAddress(joiningAddress_);
    s.SetReconnectWindow(comeback::kWindowSeconds, a.has_value());
    comeback::Route route;
    if (a) {
        const auto ip = pnet::ParseIPv4(a->host);
        if (!ip) return;
        route.kind = comeback::Route::Kind::Address;
        route.ip =
            static_cast<std::uint32_t>((*ip)[0]) << 24 | (*ip)[1] << 16 | (*ip)[2] << 8 | (*ip)[3];
        route.port = a->port;
    } else if (joinedMatchId_ != 0) {
        route.kind = comeback::Route::Kind::Relay;
        route.matchId = joinedMatchId_;
    } else {
        return;
    }
    comeback::SaveRoute(runtime().services().store, route, std::time(nullptr));
    seenIn_ = comeback::kSeenEverySeconds;
}

void LobbyController::TryComeBack() {
    platform::Store* store = runtime().services().store;
    if (const auto snapshot = comeback::RecentSnapshot(store, std::time(nullptr))) {
        if (ResumeHosting(*snapshot)) return;
        comeback::ForgetSnapshot(store);
    }
    const std::optional<comeback::Route> route = comeback::RecentRoute(store, std::time(nullptr));
    if (!route) return;
    plog::Info("Coming back to the match this device was playing");
    pendingNote_ = comingBackText;
    ShowLeftNote();
    if (route->kind == comeback::Route::Kind::Relay) {
        RejoinThroughRelay(route->matchId,
                           runtime().time().unscaledTime() + comeback::kWindowSeconds);
        return;
    }
    const std::array<std::uint8_t, 4> ip = {
        static_cast<std::uint8_t>(route->ip >> 24), static_cast<std::uint8_t>(route->ip >> 16),
        static_cast<std::uint8_t>(route->ip >> 8), static_cast<std::uint8_t>(route->ip)};
    std::string error;
    if (!ConnectDirect(pnet::FormatIPv4(ip) + ":" + std::to_string(route->port), &error)) {
        plog::Warning("Could not come back: " + error);
        comeback::ForgetRoute(store);
    }
}

bool LobbyController::ResumeHosting(const comeback::MatchSnapshot& snapshot) {
    plog::Info("Resuming the match this device hosted, round " + std::to_string(snapshot.round));
    if (snapshot.route == comeback::MatchSnapshot::Route::Relay) {
        if (!matchmaker) return false;
        CancelInvoke();
        scanInvoke_ = -1;
        isServer = true;
        matchmaker->Reclaim(snapshot.matchId, snapshot.ownerToken,
                            [this, snapshot](bool ok, std::unique_ptr<pnet::Transport> transport) {
                                if (!ok || !transport) {
                                    // The relay no longer has it (the client gave up): the
                                    // menu, as after any lost match.
                                    plog::Warning("Could not take the match back from the relay");
                                    isServer = false;
                                    comeback::ForgetSnapshot(runtime().services().store);
                                    StartInvoke();
                                    return;
                                }
                                m_CurrentMatchID = snapshot.matchId;
                                ResumeWith(std::move(transport), snapshot);
                            });
        return true;
    }
    pnet::EnetOptions options;
    options.maxPeers = kMatchSize;
    options.sim = NetSimFrom(runtime().services());
    std::string error;
    auto transport = pnet::EnetTransport::Create(options, &error);
    if (!transport || !transport->Listen(snapshot.port, &error)) {
        plog::Warning("Could not host the match again: " + error);
        return false;
    }
    CancelInvoke();
    scanInvoke_ = -1;
    isServer = true;
    hostPort_ = transport->LocalPort();
    ResumeWith(std::move(transport), snapshot);
    return true;
}

void LobbyController::ResumeWith(std::unique_ptr<pnet::Transport> transport,
                                 const comeback::MatchSnapshot& snapshot) {
    pnet::NetSession& s = Session();
    StartHost(std::move(transport));
    s.SetSeatHold(comeback::kWindowSeconds);
    reservedSeat_ = s.ReserveSeat(snapshot.clientToken, comeback::kWindowSeconds);
    comeback::SetHostedMatch(snapshot);
    comeback::SetResume(snapshot);
    // Waiting for the other device from the first frame: it does not know yet that this one
    // is back, and comes when its next try (or the relay) finds it.
    away_ = true;
    ResumeMatch();
}

void LobbyController::RejoinThroughRelay(std::uint64_t matchId, double until) {
    if (!matchmaker) return;
    CancelInvoke();
    scanInvoke_ = -1;
    joining_ = true;
    matchmaker->Join(
        matchId, [this, matchId, until](bool ok, std::unique_ptr<pnet::Transport> transport,
                                        pnet::Address address) {
            std::string error;
            if (ok && transport && StartClient(std::move(transport), address, &error)) {
                joinedMatchId_ = matchId;
                return;
            }
            if (runtime().time().unscaledTime() + 1.0 < until) {
                // The relay may not have seen the old connection go yet: its seat looks taken.
                Invoke([this, matchId, until] { RejoinThroughRelay(matchId, until); }, 1.0);
                return;
            }
            plog::Warning("Could not come back through the relay");
            joining_ = false;
            comeback::ForgetRoute(runtime().services().store);
            StartInvoke();
        });
}

double LobbyController::awaySecondsLeft() const {
    if (!away_) return 0;
    const pnet::NetSession* s = pnet::NetSession::Of(runtime());
    if (!s) return 0;
    return s->isServer() ? s->heldSecondsLeft() : s->reconnectSecondsLeft();
}

void LobbyController::ShowAway() {
    if (!leftNote) return;
    const int n = static_cast<int>(std::ceil(awaySecondsLeft()));
    leftNote->text = waitingText + " " + std::to_string(n) + " " + secondsText;
    leftNote->gameObject().SetActive(true);
    NotePanel().SetActive(true);
}

void LobbyController::OnLobbyServerSeatHeld(pnet::ConnectionId) {
    plog::Info("The other player dropped; waiting for it to come back");
    away_ = true;
    ShowAway();
}

void LobbyController::OnLobbyServerRejoin(pnet::ConnectionId) {
    plog::Info("The other player is back");
    away_ = false;
    if (leftNote) NotePanel().SetActive(false);
}

void LobbyController::OnLobbyServerRejoinReady(pnet::ConnectionId) {
    // What came only as remote calls while it was away: the stars.
    if (PeerGameController* c = PeerGameController::I) {
        c->ObserveP1();
        c->ObserveP2();
    }
}

void LobbyController::OnLobbyClientReconnecting(const std::string&) {
    plog::Info("The host dropped; trying it again");
    away_ = true;
    ShowAway();
}

void LobbyController::OnLobbyClientRejoined() {
    if (away_ && leftNote) NotePanel().SetActive(false);
    away_ = false;
    // Still in the play scene (a drop, not a restart): the turn as the host has it now.
    if (PeerGameController* c = PeerGameController::I; c && c->loaded) c->Rejoined();
}

void LobbyController::OnLobbyServerDisconnect(pnet::ConnectionId) {
    plog::Info("OnLobbyServerDisconnect");
    if (waitWindow) waitWindow->Reset();
    OtherPlayerLeft();
}

void LobbyController::OnLobbyClientDisconnect(const std::string& reason) {
    plog::Info("OnClientDisconnect: " + reason);
    DropMatch();
    if (connected_) {
        OtherPlayerLeft();
        return;
    }
    // Never got in (refused, nobody there): nobody left. The window goes, and the note says
    // where nobody answered, over the page the player tries again from.
    const std::string where = joiningAddress_;
    CloseWindows();
    StopNetwork();
    pendingNote_ = where.empty() ? noAnswerText : noAnswerText + " " + where;
    ShowLeftNote();
    StartInvoke();
}

void LobbyController::OtherPlayerLeft() {
    const bool finished = PeerGameController::p1Win || PeerGameController::p2Win;
    const bool relayLost = relayLost_;
    CloseWindows();
    StopNetwork();
    selectedMatch.reset();
    // A pause menu may have stopped the clock.
    runtime().time().timeScale = 1.0;
    if (!finished) {
        // The player was not left: the match server went, and took the match with it.
        pendingNote_ = relayLost ? relayLostText : leftText;
        plog::Info(relayLost ? "The relay went away mid-match" : "The other player left");
    }
    // A load may be under way (the play scene a welcome asked for, just before a refusal):
    // the menu is loaded over it.
    if (runtime().activeScene().name != kLobbyScene || runtime().sceneLoadPending())
        runtime().LoadScene(kLobbyScene);
    else
        ShowLeftNote();
    StartInvoke();
}

void LobbyController::HostedMatchEnded(std::uint64_t matchId) {
    if (!isServer || matchId != m_CurrentMatchID) return;
    m_CurrentMatchID = 0;
    pnet::NetSession& s = Session();
    // Nobody can come back through a match the relay no longer has.
    s.SetSeatHold(0);
    for (auto c : s.connections())
        if (!s.isLocalConnection(c)) {
            // The other player's connection through it goes next, and takes both back: the
            // note then says what went.
            relayLost_ = true;
            return;
        }
    // Nobody joined yet: the waiting window would wait out its countdown on a match that is
    // gone, and the next one could not be hosted while this one runs.
    plog::Warning("The relay ended the match this device was waiting in");
    CloseWindows();
    StopNetwork();
    // Said as plainly as when the other player leaves: the window went for a reason.
    pendingNote_ = relayLostText;
    ShowLeftNote();
    StartInvoke();
}

void LobbyController::ShowLeftNote() {
    if (pendingNote_.empty()) return;
    const std::string note = std::move(pendingNote_);
    // A moved-from string has no guaranteed content, so it is emptied explicitly; otherwise the
    // note might appear again at the next menu load.
    pendingNote_.clear();
    if (!leftNote) return;
    leftNote->text = note;
    leftNote->gameObject().SetActive(true);
    NotePanel().SetActive(true);
    StartSequence(HideLeftNote());
}

platform::GameObject& LobbyController::NotePanel() {
    // The label lies on a backdrop of its own, which is what comes and goes.
    platform::Transform* backdrop = leftNote->transform().parent();
    return backdrop ? backdrop->gameObject() : leftNote->gameObject();
}

platform::Sequence LobbyController::HideLeftNote() {
    co_await platform::WaitSeconds(kLeftNoteSeconds);
    // Tested again after the wait because NotePanel dereferences the label.
    if (leftNote) NotePanel().SetActive(false);
}

void LobbyController::SceneLoaded(const std::string& scene) {
    if (scene != kLobbyScene) {
        // The menu's pieces went with the menu; the next "MainMenu" binds its own.
        invitePanel = nullptr;
        waitWindow = joinWindow = nullptr;
        bPlayerReady = nullptr;
        joinPanel = lostInvitePanel = m_Menu = m_ModeMultiplayer = nullptr;
        m_PlayerName = hostInfo = nullptr;
        CancelInvoke();  // the scan stops outside the menu
        scanInvoke_ = -1;
        return;
    }
    // The earlier template went with its scene, so the id is bound to a new one before any lobby
    // player can be spawned.
    Session().RegisterSpawnable(LobbyPlayerManager::kTemplateId, LobbyPlayerTemplate(world()));
    EndGame();
    StartInvoke();
    ShowLeftNote();
}
