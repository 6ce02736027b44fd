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
#include "frontend/widgets.h"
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
    const glm::vec2 size{ui::kTouchSize, ui::kTouchSize};
    GameObject* o = Ui(world, parent, "Key" + caption, {0.5f, 1.0f}, at, size);
    o->AddComponent<Image>()->color = kKeyColour;
    auto* b = o->AddComponent<Button>();
    AddClickSound(*b);
    b->onClick.AddListener(onClick);
    Text* t = MakeLabel(world, o, "caption", {0.5f, 0.5f}, {0, 0}, size, 36, look::kIvory);
    t->alignment = TextAnchor::MiddleCenter;
    t->text = caption;
    return b;
}

// The buttons at a window's foot: Cancel on the left, Ready (the joining device's) on the right.
constexpr glm::vec2 kWindowButton{220, ui::kTouchSize};
constexpr float kWindowButtonX = (kWindowButton.x + 40) * 0.5f;

// A window with a title, a countdown and a cancel button, hidden until the lobby shows it.
// While it is up the page's panels (`under`) are hidden: nothing on them can be used then,
// and their edges would show around the window.
// `cancelX`: where Cancel stands, the middle (0) unless Ready comes beside it.
WaitWindow* Window(World& world, GameObject* parent, const std::string& name,
                   LobbyController* lobby, CanvasGroup* under, float cancelX) {
    GameObject* o = Ui(world, parent, name, {0.5f, 0.5f}, {0, -20}, {560, 330});
    o->SetActive(false);
    o->AddComponent<Image>()->color = kWindowColour;
    auto* w = o->AddComponent<WaitWindow>();
    w->under = under;
    w->tInfo = MakeLabel(world, o, "tInfo", {0.5f, 1.0f}, {0, -20}, {520, 110}, 30, look::kIvory);
    w->tInfo->alignment = TextAnchor::MiddleCenter;
    // The title carries other devices' names: rich text only for the game's own markup,
    // and names arrive as plain text (PlainName).
    w->tInfo->richText = true;
    w->tTimer =
        MakeLabel(world, o, "tTimer", {0.5f, 1.0f}, {0, -140}, {520, 50}, 28, look::kBannerGold);
    w->tTimer->alignment = TextAnchor::MiddleCenter;
    w->bCancel = MakeButton(world, o, "bCancel", {0.5f, 0.0f}, {cancelX, 24}, kWindowButton,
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
    // As wide as the narrowest canvas allows (620): a longer note takes two lines.
    GameObject* note = Ui(world, o, "LeftNote", {0.5f, 0.0f}, {0, 120}, {580, 100});
    auto* backdrop = note->AddComponent<Image>();
    backdrop->color = {0.30f, 0.08f, 0.06f, 0.92f};
    backdrop->raycastTarget = false;  // a note: the buttons under it still take a finger
    lobby->leftNote =
        MakeLabel(world, note, "tPlayerLeft", {0.5f, 0.5f}, {0, 0}, {560, 92}, 36, look::kIvory);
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
    const float w = ButtonsMultiplayer::kPageWidth, h = ButtonsMultiplayer::kPageHeight;
    const glm::vec2 wide{ButtonsMultiplayer::kButtonWidth, ui::kTouchSize};
    const float gap = ui::kTouchGap;
    auto hideSoon = [](GameObject* panel) {
        for (Transform* t : panel->transform().children())
            if (t->gameObject().name.find("Soon") != std::string::npos)
                t->gameObject().SetActive(false);
    };

    // WiFi: through the relay. From the top: the name, Create a match; at the foot the
    // invitation, or in its place the note that it has gone.
    GameObject* wifi = menu.menuWifi;
    hideSoon(wifi);
    lobby->m_PlayerName = MakeLabel(world, wifi, "tPlayerName", {0.5f, 1.0f}, {0, -14},
                                    {w - 40, 44}, 28, look::kBannerGold);
    lobby->m_PlayerName->alignment = TextAnchor::MiddleCenter;
    lobby->m_PlayerName->richText = false;
    lobby->m_PlayerName->text = lobby->playerName;
    MakeButton(world, wifi, "bCreateMatch", {0.5f, 1.0f}, {0, -66}, wide,
               [lobby] { lobby->ButtonCreateMM(); });
    const glm::vec2 inviteSize{w - 40, 196};
    GameObject* invite = Ui(world, wifi, "Invite", {0.5f, 0.0f}, {0, 14}, inviteSize);
    auto* inv = invite->AddComponent<LobbyInvite>();
    inv->Lobby = lobby;
    inv->ButtonInvite =
        &MakeButton(world, invite, "bInvitation", {0.5f, 0.5f}, {0, 0}, wide, [inv] {
             inv->ShowInvite();
         })->gameObject();
    GameObject* opened = Ui(world, invite, "PanelInvite", {0.5f, 0.5f}, {0, 0}, inviteSize);
    opened->AddComponent<Image>()->color = kWindowColour;
    inv->tHeader = MakeLabel(world, opened, "tHeader", {0.5f, 1.0f}, {0, -8},
                             {inviteSize.x - 20, 90}, 28, look::kIvory);
    inv->tHeader->alignment = TextAnchor::MiddleCenter;
    const glm::vec2 answer{(inviteSize.x - 40 - 2 * gap) * 0.5f, ui::kTouchSize};
    const float answerX = (answer.x + 2 * gap) * 0.5f;
    MakeButton(world, opened, "bAccept", {0.5f, 0.0f}, {-answerX, 14}, answer,
               [lobby] { lobby->ButtonJoinMatch(); });
    MakeButton(world, opened, "bDecline", {0.5f, 0.0f}, {answerX, 14}, answer,
               [inv] { inv->Cancel(); });
    opened->SetActive(false);
    inv->PanelInvite = opened;
    invite->SetActive(false);
    lobby->invitePanel = inv;
    GameObject* lost = Ui(world, wifi, "LostInvite", {0.5f, 0.0f},
                          {0, 14 + (inviteSize.y - 60) * 0.5f}, {w - 40, 60});
    lost->SetActive(false);
    auto* note = lost->AddComponent<LostInvite>();
    note->panel = lost->AddComponent<Image>();
    note->panel->color = {0.30f, 0.08f, 0.06f, 1.0f};
    note->text =
        MakeLabel(world, lost, "tLostInvite", {0.5f, 0.5f}, {0, 0}, {w - 60, 54}, 28, look::kIvory);
    note->text->alignment = TextAnchor::MiddleCenter;
    note->text->gameObject().AddComponent<SwitchLanguageUI>(LabelGroup::Misc);
    lobby->lostInvitePanel = lost;

    // WiFi Direct: host on a port (page 1, with Join under it on the strip), or the keypad
    // (page 2).
    GameObject* direct = &menu.rootWiFiDirect->gameObject();
    hideSoon(menu.menuWifiDirect);
    GameObject* first = Ui(world, direct, "HostPage", {0.5f, 0.5f}, {0, 0}, {w, h});
    MakeButton(world, first, "bHostMatch", {0.5f, 1.0f}, {0, -40}, wide, [lobby] {
        std::string error;
        if (!lobby->HostDirect(0, &error) && lobby->hostInfo) lobby->hostInfo->text = error;
    });
    lobby->hostInfo = MakeLabel(world, first, "tHostInfo", {0.5f, 1.0f}, {0, -130}, {w - 40, 90},
                                28, look::kBannerGold);
    lobby->hostInfo->alignment = TextAnchor::MiddleCenter;
    lobby->hostInfo->richText = false;
    // The keypad: a phone's three columns of keys on the left; the address as typed and
    // Connect beside them, in the middle of their height.
    GameObject* second = Ui(world, direct, "KeyPadPage", {0.5f, 0.5f}, {w, 0}, {w, h});
    auto* pad = second->AddComponent<ButtonsKeyPad>();
    const float key = ui::kTouchSize + gap;
    const float keysTop = (h - (4 * key - gap)) * 0.5f;
    const float firstKeyX = -w * 0.5f + 20 + ui::kTouchSize * 0.5f;
    const float sideLeft = firstKeyX + 2 * key + ui::kTouchSize * 0.5f + 2 * gap;
    const glm::vec2 side{w * 0.5f - 20 - sideLeft, ui::kTouchSize};
    const float sideX = sideLeft + side.x * 0.5f;
    pad->iText = MakeLabel(world, second, "iText", {0.5f, 0.5f}, {sideX, (side.y + gap) * 0.5f},
                           side, 34, look::kIvory);
    pad->iText->alignment = TextAnchor::MiddleCenter;
    pad->iText->richText = false;
    pad->iText->wrap = false;  // the longest address shrinks a little rather than break
    const char* keys = "123456789.0<";
    for (int i = 0; i < 12; ++i) {
        const int code = keys[i] == '.'   ? ButtonsKeyPad::kDot
                         : keys[i] == '<' ? ButtonsKeyPad::kDelete
                                          : keys[i] - '0';
        // Delete is "<": the game's font has no arrow.
        const std::string caption(1, keys[i]);
        Key(world, second, caption, {firstKeyX + (i % 3) * key, -keysTop - (i / 3) * key},
            [pad, code] { pad->PressKey(code); });
    }
    pad->bConnect =
        MakeButton(world, second, "bConnect", {0.5f, 0.5f}, {sideX, -(side.y + gap) * 0.5f}, side,
                   [pad] { pad->ButtonConnect(); });
    // The page is built hidden: its caption is looked for among inactive objects too.
    pad->bText = pad->bConnect->gameObject().GetComponentInChildren<Text>(true);
    pad->bText->wrap = false;  // one long word in some languages: it shrinks rather than break
    pad->onConnect.AddListener([lobby, pad](std::string address) {
        std::string error;
        if (!lobby->ConnectDirect(address, &error)) pad->ShowError(error);
    });

    // Over the page: the host's wait and the joining device's wait with the ready button.
    Transform* panels = menu.rootMenu ? menu.rootMenu->gameObject().transform().parent() : nullptr;
    CanvasGroup* under = panels ? panels->gameObject().AddComponent<CanvasGroup>() : nullptr;
    GameObject* over = Ui(world, &page, "LobbyWindows", {0.5f, 0.5f}, {0, 0}, {600, h});
    over->AddComponent<NearTopWhenUpright>();  // level with the panels it hides
    lobby->waitWindow = Window(world, over, "waitWindow", lobby, under, 0.0f);
    GameObject* join = Ui(world, over, "joinPanel", {0.5f, 0.5f}, {0, 0}, {600, h});
    lobby->joinWindow = Window(world, join, "joinWindow", lobby, under, -kWindowButtonX);
    lobby->joinWindow->gameObject().SetActive(true);
    lobby->bPlayerReady = MakeButton(world, &lobby->joinWindow->gameObject(), "bReady",
                                     {0.5f, 0.0f}, {kWindowButtonX, 24}, kWindowButton, [] {});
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
