#pragma once
// Texts that come from another device (player and match names) are shown as the other player
// typed them, never as markup: PlainName makes such a text safe to put into any label, also
// into the rich-text labels that frame it in bold ("<b>" + name + "</b>").
#include <string>
#include <string_view>

/// The longest name shown, in characters (code points).
inline constexpr std::size_t kMaxShownName = 24;

/// `text` as a plain name: control characters (C0, DEL, C1) and broken UTF-8 removed, the
/// markup brackets '<' and '>' turned into the look-alikes U+2039 and U+203A (so no tag can
/// form), and the result cut to kMaxShownName characters.
std::string PlainName(std::string_view text);
