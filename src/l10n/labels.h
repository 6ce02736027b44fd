#pragma once
// The components that localise the fixed labels of a scene. Each looks its text up once (see
// localization.h), in the device's language, with the name of its object (or of the object's
// parent) as the item, and writes it into the label on its own object; the label then shows ""
// when the table has no such text. None of them follows a change of the device language while
// the scene runs.
//
// A component whose object lacks the label it writes, or an achievement label without a
// parent, is a scene mistake: it says so in the log once and leaves the object alone.
#include <optional>
#include <string>

#include "platform/render/texture.h"
#include "platform/runtime/component.h"

namespace platform {
class GameObject;
}

/// Where a configurable label takes its item from and which group it looks in.
enum class LabelGroup : int {
    Menu = 0,          ///< group "Menu", item = the label object's own name
    Achievements = 1,  ///< group "Achievements", item = the parent's name (the list entry)
    Misc = 2,          ///< group "Misc", item = the label object's own name
};

/// The text a label of `type` on `object` shows, or nullopt when `type` is none of the three
/// groups (or an achievement label has no parent): such a label is left as it is.
std::optional<std::string> LocalizedLabelText(platform::GameObject& object, LabelGroup type);

/// The 3D text on its own object, group "Menu", item = the object's name; before its first
/// frame.
class SwitchLanguage3D : public platform::Behaviour<SwitchLanguage3D> {
  public:
    void Start() override;
    const char* TypeName() const override { return "SwitchLanguage3D"; }
};

/// The rich-text label on its own object, by `type` (given with the component, like
/// SwitchLanguageUI's); before its first frame.
class SwitchLanguageRichText : public platform::Behaviour<SwitchLanguageRichText> {
  public:
    using group = LabelGroup;
    explicit SwitchLanguageRichText(group labelGroup) : type(labelGroup) {}
    group type;

    void Start() override;
    const char* TypeName() const override { return "SwitchLanguageRichText"; }
};

/// The plain text label on its own object, by `type`; when created, so the label is right
/// before any Start reads it. Being created means Awake, which runs inside AddComponent on an
/// active object: so the group is given with the component
/// (`AddComponent<SwitchLanguageUI>(LabelGroup::Misc)`) and is in place when the lookup runs.
/// Add it after the Text, on an object that already has its name and parent (or build the
/// object inactive and switch it on).
class SwitchLanguageUI : public platform::Behaviour<SwitchLanguageUI> {
  public:
    using group = LabelGroup;
    explicit SwitchLanguageUI(group labelGroup) : type(labelGroup) {}
    group type;

    void Awake() override;
    const char* TypeName() const override { return "SwitchLanguageUI"; }
};

/// A picture with words painted on it: on a Russian device, before its first frame, the main
/// texture of its object's renderer becomes `texRu` (that renderer's own material, so other
/// objects sharing the material keep theirs). Otherwise nothing changes.
class SwitchLanguageAnim : public platform::Behaviour<SwitchLanguageAnim> {
  public:
    platform::TexturePtr texRu;

    void Start() override;
    const char* TypeName() const override { return "SwitchLanguageAnim"; }
};
