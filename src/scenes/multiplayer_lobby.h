#pragma once
// The networked-match page's panels and the lobby manager behind them (see the .cpp).
class ButtonsMultiplayer;
namespace platform {
class GameObject;
class Runtime;
}  // namespace platform

namespace scenes {

/// Fills the page's three panels and binds them to the lobby manager, making the manager
/// (kept across loads) the first time.
void BuildLobbyPanels(platform::Runtime& rt, ButtonsMultiplayer& menu, platform::GameObject& page);

}  // namespace scenes
