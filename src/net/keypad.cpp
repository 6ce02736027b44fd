#include "net/keypad.h"

#include "platform/numbers.h"
#include "platform/ui/controls.h"
#include "platform/ui/graphic.h"

void ButtonsKeyPad::RemapRefs(const platform::RefMap& map) {
    map(iText);
    map(bText);
    map(bConnect);
}

std::string& ButtonsKeyPad::buffer() {
    return iText ? iText->text : fallback_;
}

std::string ButtonsKeyPad::text() const {
    return iText ? iText->text : fallback_;
}

void ButtonsKeyPad::Start() {
    buffer() = kStartAddress;
    // These describe kStartAddress and must change with it: closed groups of 3, 3 and 2 digits,
    // then one digit after the third dot.
    num1 = 3;
    num2 = 3;
    num3 = 2;
    pointPos = 1;
    pointNum = 3;
    ipOk = true;
}

void ButtonsKeyPad::ShowError(const std::string& error) {
    buffer() = error;
    if (iText) iText->wrap = true;
    showingError_ = true;
    ipOk = false;
    SetButtonState();
}

void ButtonsKeyPad::PressKey(int num) {
    if (showingError_) {
        // The message is no address to edit: the key begins a new one, on one line again.
        showingError_ = false;
        if (iText) iText->wrap = false;
        buffer().clear();
        pointPos = pointNum = 0;
        num1 = num2 = num3 = 0;
        maxLength = kMaxLength;
        ipOk = false;
        SetButtonState();
    }
    std::string& t = buffer();
    if (num == kDelete) {
        if (t.empty()) return;
        if (t.back() == '.') {
            pointPos = pointNum == 3 ? num3 : pointNum == 2 ? num2 : num1;
            pointNum -= 1;
        } else {
            pointPos -= 1;
        }
        if (pointNum < 3 || pointPos == 0) ipOk = false;
        t.pop_back();
        // Completing the last group shortens the limit to the address's length; a delete
        // gives the whole length back, or a later address with longer groups elsewhere could
        // never be typed to its end.
        maxLength = kMaxLength;
        SetButtonState();
        return;
    }
    if (static_cast<int>(t.size()) >= maxLength) return;
    if (num == kDot) {
        if (t.empty() || pointNum == 3 || pointPos == 0) return;
        pointNum += 1;
        To255(pointPos, true);
        pointPos = 0;
        t += '.';
        return;
    }
    if (num < 0 || num > 9) return;
    const char digit = static_cast<char>('0' + num);
    if (pointNum == 3 && pointPos == 2) {
        t += digit;
        To255(3, false);
        maxLength = static_cast<int>(t.size());
        pointPos = 3;
        return;
    }
    if (pointNum < 3 && pointPos == 3) {
        pointNum += 1;
        To255(3, true);
        t += '.';
        pointPos = 0;
    }
    t += digit;
    pointPos += 1;
    ipOk = pointNum == 3;
    SetButtonState();
}

void ButtonsKeyPad::To255(int pos, bool record) {
    std::string& t = buffer();
    if (pos > 0 && pos <= static_cast<int>(t.size())) {
        const std::size_t from = t.size() - static_cast<std::size_t>(pos);
        if (auto v = platform::ParseInt(t.substr(from)); v && *v >= 256)
            t.replace(from, pos, "255");
    }
    if (!record) return;
    if (pointNum == 1) num1 = pos;
    if (pointNum == 2) num2 = pos;
    if (pointNum == 3) num3 = pos;
}

void ButtonsKeyPad::SetButtonState() {
    if (bConnect) bConnect->interactable = ipOk;
    if (bText)
        bText->color = ipOk ? glm::vec4(0.54509807f, 0.8980392f, 0.25882354f, 1.0f)
                            : glm::vec4(0.5f, 0.5f, 0.5f, 1.0f);
}

void ButtonsKeyPad::ButtonConnect() {
    if (ipOk && pointNum == 3 && pointPos > 0) onConnect.Invoke(text());
}
