#pragma once
// ButtonsKeyPad: a numeric keypad that edits a dotted IPv4 address and connects to it. It
// keeps the address well formed while it is typed: at most three digits per group, a group
// above 255 clamped to 255 when it is closed, dots only where a group can end (one is put in
// by itself after a third digit), and the connect button enabled only for a whole address.
//
// Keys: PressKey(0..9) digits, 10 the dot, 11 delete. ButtonConnect hands the address to
// `onConnect` (the lobby connects straight to it on the direct-play port).
#include <string>

#include "platform/runtime/component.h"
#include "platform/ui/events.h"

namespace platform {
class Button;
class Text;
}  // namespace platform

class ButtonsKeyPad : public platform::Behaviour<ButtonsKeyPad> {
  public:
    static constexpr int kDot = 10;
    static constexpr int kDelete = 11;
    /// The longest address: 255.255.255.255.
    static constexpr int kMaxLength = 15;
    /// What the pad shows first: the address a phone's own direct-play group usually has.
    static constexpr const char* kStartAddress = "192.168.49.1";

    platform::Text* iText = nullptr;  ///< the address being typed
    platform::Text* bText = nullptr;  ///< the connect button's caption
    platform::Button* bConnect = nullptr;
    int pointPos = 0;  ///< digits typed in the current group
    int pointNum = 0;  ///< dots typed, 0..3
    int maxLength = kMaxLength;
    int num1 = 0, num2 = 0, num3 = 0;  ///< lengths of the closed groups
    bool ipOk = false;                 ///< three dots and at least one digit after the last
    /// Called by ButtonConnect with a complete address.
    platform::UiEvent<std::string> onConnect;

    void Start() override;
    void PressKey(int num);
    /// Shows why a connection could not start, in the address's place (wrapped to fit); the
    /// next key starts a new address.
    void ShowError(const std::string& error);
    void ButtonConnect();
    std::string text() const;

    void RemapRefs(const platform::RefMap& map) override;
    const char* TypeName() const override { return "ButtonsKeyPad"; }

  private:
    /// Clamps the last `pos` characters to 255; when `record`, notes `pos` as the length of
    /// the group just closed (num1..num3 by pointNum).
    void To255(int pos, bool record);
    void SetButtonState();
    std::string& buffer();
    std::string fallback_;  // the text when no label is bound (tests of the rules alone)
    bool showingError_ = false;
};
