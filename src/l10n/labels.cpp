/*
 * Puts translated words, or a translated picture, on the objects of a scene. The two configurable
 * components share LocalizeText, which checks the object, gets the words from LocalizedLabelText
 * and replaces the label's text. The 3D label calls LocalizedLabelText directly, and the picture
 * component only asks whether the language is Russian.
 */
#include "l10n/labels.h"

#include "l10n/localization.h"
#include "platform/log.h"
#include "platform/render/mesh.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/runtime.h"
#include "platform/ui/graphic.h"
#include "platform/ui/text_mesh.h"

namespace {

void SceneMistake(const platform::GameObject& object, const char* component, const char* what) {
    platform::log::Warning(std::string(component) + " on \"" + object.name + "\": " + what +
                           "; label left as it is");
}

// Both configurable labels write a Text; the rich one shows its markup as formatting.
void LocalizeText(platform::GameObject& object, LabelGroup type, const char* component) {
    platform::Text* label = object.GetComponent<platform::Text>();
    if (!label) return SceneMistake(object, component, "no text label on the object");
    // Checked before the lookup so that the mistake is logged: LocalizedLabelText would only
    // return nullopt, and the label would stay unchanged without a word.
    if (type == LabelGroup::Achievements && !object.transform().parent())
        return SceneMistake(object, component, "an achievement label needs its entry as parent");
    // Only nullopt keeps the old text; an empty string is a result like any other and blanks the
    // label.
    if (std::optional<std::string> text = LocalizedLabelText(object, type))
        label->text = std::move(*text);
}

}  // namespace

std::optional<std::string> LocalizedLabelText(platform::GameObject& object, LabelGroup type) {
    platform::Runtime& runtime = object.runtime();
    const std::string lang = Localization::Language(runtime);
    switch (type) {
        case LabelGroup::Menu:
            return Localization::SwitchLang(runtime, Localization::kMenu, object.name, lang);
        case LabelGroup::Misc:
            return Localization::SwitchLang(runtime, Localization::kMisc, object.name, lang);
        case LabelGroup::Achievements: {
            const platform::Transform* parent = object.transform().parent();
            if (!parent) return std::nullopt;
            return Localization::SwitchLang(runtime, Localization::kAchievements,
                                            parent->gameObject().name, lang);
        }
    }
    return std::nullopt;  // a value outside the three groups
}

void SwitchLanguage3D::Start() {
    platform::TextMesh* label = gameObject().GetComponent<platform::TextMesh>();
    if (!label) return SceneMistake(gameObject(), TypeName(), "no 3D text on the object");
    // Dereferenced without a check because the Menu branch always returns a string. With
    // Achievements the result could be nullopt, and this would be undefined behaviour.
    label->text = *LocalizedLabelText(gameObject(), LabelGroup::Menu);
}

void SwitchLanguageRichText::Start() {
    LocalizeText(gameObject(), type, TypeName());
}

void SwitchLanguageUI::Awake() {
    LocalizeText(gameObject(), type, TypeName());
}

void SwitchLanguageAnim::Start() {
    // Tested before the renderer is looked up, so a missing renderer is reported on a Russian
    // device only.
    if (!Localization::IsRussian(runtime())) return;
    platform::MeshRenderer* renderer = gameObject().GetComponent<platform::MeshRenderer>();
    if (!renderer) {
        platform::log::Warning("SwitchLanguageAnim on \"" + gameObject().name +
                               "\": no renderer on the object; picture left as it is");
        return;
    }
    renderer->material().mainTexture = texRu;
}
