// The networked-match page's panels in "MainMenu", and the lobby manager behind them.
//
//   WiFi         play through the relay: this device's player name, Create a match, the
//                invitation (collapsed button, then Accept / Decline), the lost-invitation note.
//   WiFi Direct  play by address without the relay: page 1 hosts a match on a UDP port and
//                shows this device's address and the port; page 2 (Join) is the keypad, whose
//                Connect connects straight to the typed address.
//   Bluetooth    says that it is not available on this device (the page's own label).
//
// Over the page: the host's waiting window and the joining device's window with the ready
// button. The lobby manager (LobbyController) is made with the first "MainMenu" and kept
// across loads; every later "MainMenu" binds its new panels to it. Its note that the other
// player left hangs on a canvas of its own, kept with it.
#include "scenes/multiplayer_lobby.h"

#include "frontend/menu_multiplayer.h"
#include "l10n/labels.h"
#include "net/keypad.h"
#include "net/lobby.h"
#include "net/lobby_windows.h"
#include "net/relay_matchmaker.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/world.h"
#include "platform/ui/canvas.h"
#include "platform/ui/controls.h"
#include "platform/ui/graphic.h"
#include "scenes/table_scene.h"

namespace scenes {

using namespace platform;

namespace {

constexpr glm::vec4 kWindowColour{0.10f, 0.08f, 0.06f, 0.97f};
constexpr glm::vec4 kKeyColour{0.22f, 0.17f, 0.12f, 0.95f};

GameObject* Ui(World& world, GameObject* parent, const std::string& name, glm::vec2 anchor,
               glm::vec2 position, glm::vec2 size) {
    GameObject* o = world.CreateObject(name, parent);
    o->AddComponent<RectTransform>()->Place(anchor, position, size);
    return o;
}

// A key of the pad: its caption as it stands, not looked up.
Button* Key(World& world, GameObject* parent, const std::string& caption, glm::vec2 at,
            const std::function<void()>& onClick) {
    GameObject* o = Ui(world, parent, "Key" + caption, {0.5f, 1.0f}, at, {74, 50});
    o->AddComponent<Image>()->color = kKeyColour;
    auto* b = o->AddComponent<Button>();
    AddClickSound(*b);
    b->onClick.AddListener(onClick);
    Text* t = MakeLabel(world, o, "caption", {0.5f, 0.5f}, {0, 0}, {74, 50}, 28, look::kIvory);
    t->alignment = TextAnchor::MiddleCenter;
    t->text = caption;
    return b;
}

// A window with a title, a countdown and a cancel button, hidden until the lobby shows it.
WaitWindow* Window(World& world, GameObject* parent, const std::string& name,
                   LobbyController* lobby) {
    GameObject* o = Ui(world, parent, name, {0.5f, 0.5f}, {0, -20}, {560, 330});
    o->SetActive(false);
    o->AddComponent<Image>()->color = kWindowColour;
    auto* w = o->AddComponent<WaitWindow>();
    w->tInfo = MakeLabel(world, o, "tInfo", {0.5f, 1.0f}, {0, -20}, {520, 110}, 30, look::kIvory);
    w->tInfo->alignment = TextAnchor::MiddleCenter;
    // The title carries other devices' names: rich text only for the game's own markup,
    // and names arrive as plain text (PlainName).
    w->tInfo->richText = true;
    w->tTimer =
        MakeLabel(world, o, "tTimer", {0.5f, 1.0f}, {0, -140}, {520, 50}, 28, look::kBannerGold);
    w->tTimer->alignment = TextAnchor::MiddleCenter;
    w->bCancel = MakeButton(world, o, "bCancel", {0.5f, 0.0f}, {-130, 24}, {220, 64},
                            [lobby] { lobby->ButtonDestroyMM(); });
    return w;
}

LobbyController* TheLobby(Runtime& rt) {
    if (LobbyController::I) return LobbyController::I;
    World& world = rt.world();
    GameObject* o = world.CreateObject("LobbyManager");
    o->SetActive(false);  // configured before it wakes
    auto* lobby = o->AddComponent<LobbyController>();
    lobby->matchmaker = MakeRelayMatchmaker(rt.services());
    // The note that the other player left: on the lobby's own canvas, kept with it, so it is
    // there when the device comes back to the menu.
    o->AddComponent<Canvas>()->sortingOrder = 95;
    o->AddComponent<CanvasScaler>();
    o->AddComponent<RectTransform>()->Stretch();
    GameObject* note = Ui(world, o, "LeftNote", {0.5f, 0.0f}, {0, 120}, {820, 90});
    auto* backdrop = note->AddComponent<Image>();
    backdrop->color = {0.30f, 0.08f, 0.06f, 0.92f};
    backdrop->raycastTarget = false;  // a note: the buttons under it still take a finger
    lobby->leftNote =
        MakeLabel(world, note, "tPlayerLeft", {0.5f, 0.5f}, {0, 0}, {800, 80}, 38, look::kIvory);
    lobby->leftNote->alignment = TextAnchor::MiddleCenter;
    lobby->leftNote->raycastTarget = false;
    note->SetActive(false);
    o->SetActive(true);
    return lobby;
}

}  // namespace

void BuildLobbyPanels(Runtime& rt, ButtonsMultiplayer& menu, GameObject& page) {
    World& world = rt.world();
    LobbyController* lobby = TheLobby(rt);
    lobby->m_ModeMultiplayer = &page;
    lobby->m_Menu = world.Find("Menu");
    const float w = ButtonsMultiplayer::kPageWidth;
    auto hideSoon = [](GameObject* panel) {
        for (Transform* t : panel->transform().children())
            if (t->gameObject().name.find("Soon") != std::string::npos)
                t->gameObject().SetActive(false);
    };

    // WiFi: through the relay.
    GameObject* wifi = menu.menuWifi;
    hideSoon(wifi);
    lobby->m_PlayerName = MakeLabel(world, wifi, "tPlayerName", {0.5f, 1.0f}, {0, -20},
                                    {w - 40, 50}, 28, look::kBannerGold);
    lobby->m_PlayerName->alignment = TextAnchor::MiddleCenter;
    lobby->m_PlayerName->richText = false;
    lobby->m_PlayerName->text = lobby->playerName;
    MakeButton(world, wifi, "bCreateMatch", {0.5f, 1.0f}, {0, -90}, {w - 80, 64},
               [lobby] { lobby->ButtonCreateMM(); });
    GameObject* invite = Ui(world, wifi, "Invite", {0.5f, 0.0f}, {0, 20}, {w - 40, 190});
    auto* inv = invite->AddComponent<LobbyInvite>();
    inv->Lobby = lobby;
    inv->ButtonInvite =
        &MakeButton(world, invite, "bInvitation", {0.5f, 0.0f}, {0, 0}, {w - 80, 64}, [inv] {
             inv->ShowInvite();
         })->gameObject();
    GameObject* opened = Ui(world, invite, "PanelInvite", {0.5f, 0.5f}, {0, 0}, {w - 40, 190});
    opened->AddComponent<Image>()->color = kWindowColour;
    inv->tHeader =
        MakeLabel(world, opened, "tHeader", {0.5f, 1.0f}, {0, -8}, {w - 60, 100}, 28, look::kIvory);
    inv->tHeader->alignment = TextAnchor::MiddleCenter;
    MakeButton(world, opened, "bAccept", {0.5f, 0.0f}, {-95, 12}, {170, 60},
               [lobby] { lobby->ButtonJoinMatch(); });
    MakeButton(world, opened, "bDecline", {0.5f, 0.0f}, {95, 12}, {170, 60},
               [inv] { inv->Cancel(); });
    opened->SetActive(false);
    inv->PanelInvite = opened;
    invite->SetActive(false);
    lobby->invitePanel = inv;
    GameObject* lost = Ui(world, wifi, "LostInvite", {0.5f, 0.0f}, {0, 220}, {w - 40, 56});
    lost->SetActive(false);
    auto* note = lost->AddComponent<LostInvite>();
    note->panel = lost->AddComponent<Image>();
    note->panel->color = {0.30f, 0.08f, 0.06f, 1.0f};
    note->text =
        MakeLabel(world, lost, "tLostInvite", {0.5f, 0.5f}, {0, 0}, {w - 60, 50}, 26, look::kIvory);
    note->text->alignment = TextAnchor::MiddleCenter;
    note->text->gameObject().AddComponent<SwitchLanguageUI>(LabelGroup::Misc);
    lobby->lostInvitePanel = lost;

    // WiFi Direct: host on a port (page 1), or the keypad (page 2).
    GameObject* direct = &menu.rootWiFiDirect->gameObject();
    hideSoon(menu.menuWifiDirect);
    GameObject* first = Ui(world, direct, "HostPage", {0.5f, 0.5f}, {0, 0}, {w, 380});
    MakeButton(world, first, "bHostMatch", {0.5f, 1.0f}, {0, -40}, {w - 80, 64}, [lobby] {
        std::string error;
        if (!lobby->HostDirect(0, &error) && lobby->hostInfo) lobby->hostInfo->text = error;
    });
    lobby->hostInfo = MakeLabel(world, first, "tHostInfo", {0.5f, 1.0f}, {0, -120}, {w - 40, 90},
                                28, look::kBannerGold);
    lobby->hostInfo->alignment = TextAnchor::MiddleCenter;
    lobby->hostInfo->richText = false;
    GameObject* second = Ui(world, direct, "KeyPadPage", {0.5f, 0.5f}, {w, 0}, {w, 380});
    auto* pad = second->AddComponent<ButtonsKeyPad>();
    pad->iText =
        MakeLabel(world, second, "iText", {0.5f, 1.0f}, {0, -8}, {w - 40, 52}, 34, look::kIvory);
    pad->iText->alignment = TextAnchor::MiddleCenter;
    pad->iText->richText = false;
    const char* keys = "123456789.0<";
    for (int i = 0; i < 12; ++i) {
        const int key = keys[i] == '.'   ? ButtonsKeyPad::kDot
                        : keys[i] == '<' ? ButtonsKeyPad::kDelete
                                         : keys[i] - '0';
        // Delete is "<": the game's font has no arrow.
        const std::string caption(1, keys[i]);
        Key(world, second, caption, {(i % 3 - 1) * 84.0f, -70.0f - (i / 3) * 58.0f},
            [pad, key] { pad->PressKey(key); });
    }
    pad->bConnect = MakeButton(world, second, "bConnect", {0.5f, 0.0f}, {0, 10}, {260, 56},
                               [pad] { pad->ButtonConnect(); });
    pad->bText = pad->bConnect->gameObject().GetComponentInChildren<Text>();
    pad->onConnect.AddListener([lobby, pad](std::string address) {
        std::string error;
        if (!lobby->ConnectDirect(address, &error) && pad->iText) pad->iText->text = error;
    });

    // Over the page: the host's wait and the joining device's wait with the ready button.
    GameObject* over = Ui(world, &page, "LobbyWindows", {0.5f, 0.5f}, {0, 0}, {600, 380});
    lobby->waitWindow = Window(world, over, "waitWindow", lobby);
    GameObject* join = Ui(world, over, "joinPanel", {0.5f, 0.5f}, {0, 0}, {600, 380});
    lobby->joinWindow = Window(world, join, "joinWindow", lobby);
    lobby->joinWindow->gameObject().SetActive(true);
    lobby->bPlayerReady = MakeButton(world, &lobby->joinWindow->gameObject(), "bReady",
                                     {0.5f, 0.0f}, {130, 24}, {220, 64}, [] {});
    lobby->bPlayerReady->gameObject().SetActive(false);
    join->SetActive(false);
    lobby->joinPanel = join;
    // Back (the key or the page's button) with a window up is that window's Cancel.
    menu.closeWindow = [lobby] {
        if (LobbyController::I != lobby || !lobby->WindowShown()) return false;
        lobby->ButtonDestroyMM();
        return true;
    };
}

}  // namespace scenes
