#pragma once
// Text standing in the 3D scene (labels over pawns, scores on the table): glyph quads in the
// object's local x/y plane, read correctly by a camera looking along the object's +z, drawn
// with the scene's depth test (DrawList::worldText). UiSystem adds them every frame.
#include <glm/glm.hpp>
#include <optional>
#include <string>

#include "platform/runtime/component.h"
#include "platform/runtime/draw_list.h"
#include "platform/ui/font.h"

namespace platform {

class TextMesh : public Behaviour<TextMesh> {
  public:
    std::string text;
    /// World units per em (before the transform's scale).
    float characterSize = 1.0f;
    /// Which point of the text sits at the object's origin; lines align the same way.
    TextAnchor anchor = TextAnchor::MiddleCenter;
    float lineSpacing = 1.0f;
    glm::vec4 color{1.0f};
    bool bold = false;
    bool richText = true;

    const char* TypeName() const override { return "TextMesh"; }

    /// Layout in local units (cached until the text or settings change).
    const TextLayout& layout() const;
    /// Appends this text's quads, in world space, to `list`.
    void Populate(DrawList& list) const;

  private:
    TextSettings Settings() const;
    struct Cache {
        std::string text;
        TextSettings settings;
        TextLayout layout;
    };
    mutable std::optional<Cache> cache_;
};

}  // namespace platform
