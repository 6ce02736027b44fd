// The label components: which item each looks up, when, and what it writes.
#include "l10n/labels.h"

#include <gtest/gtest.h>

#include "l10n/table_fixture.h"
#include "platform/render/mesh.h"
#include "platform/ui/graphic.h"
#include "platform/ui/text_mesh.h"

namespace {
using l10n_test::kTable;
using l10n_test::LocalizationTest;

TEST_F(LocalizationTest, LabelsTakeTheirItemFromTheirGroupRule) {
    WriteTable(kTable);
    ASSERT_TRUE(system.SetLanguageOverride("en"));
    platform::GameObject* entry = rt.world().CreateObject("entry1");
    auto label = [&](const std::string& name, platform::GameObject* parent) {
        platform::GameObject* o = rt.world().CreateObject(name, parent);
        o->SetActive(false);  // configure before the components wake
        o->AddComponent<platform::Text>()->text = "unchanged";
        return o;
    };
    platform::GameObject* ui = label("onlyInMenu", nullptr);
    ui->AddComponent<SwitchLanguageUI>(LabelGroup::Menu);
    platform::GameObject* ach = label("onlyInMenu", entry);  // own name must not be used
    ach->AddComponent<SwitchLanguageUI>(SwitchLanguageUI::group::Achievements);
    platform::GameObject* misc = label("tRound", nullptr);
    misc->AddComponent<SwitchLanguageRichText>(SwitchLanguageRichText::group::Misc);
    platform::GameObject* odd = label("tRound", nullptr);
    odd->AddComponent<SwitchLanguageUI>(static_cast<LabelGroup>(7));
    platform::GameObject* missing = label("noSuchItem", nullptr);
    missing->AddComponent<SwitchLanguageUI>(LabelGroup::Menu);
    platform::GameObject* mesh = rt.world().CreateObject("tRound");
    mesh->SetActive(false);
    mesh->AddComponent<platform::TextMesh>()->text = "unchanged";
    mesh->AddComponent<SwitchLanguage3D>();

    for (platform::GameObject* o : {ui, ach, misc, odd, missing, mesh}) o->SetActive(true);
    // The plain label is localised when created, the others before their first frame.
    EXPECT_EQ(ui->GetComponent<platform::Text>()->text, "menu only");
    EXPECT_EQ(misc->GetComponent<platform::Text>()->text, "unchanged");
    rt.RunFrame(1.0 / 60.0);

    EXPECT_EQ(ach->GetComponent<platform::Text>()->text, "First entry");
    EXPECT_EQ(misc->GetComponent<platform::Text>()->text, "misc round");
    EXPECT_EQ(odd->GetComponent<platform::Text>()->text, "unchanged");
    EXPECT_EQ(missing->GetComponent<platform::Text>()->text, "");
    EXPECT_EQ(mesh->GetComponent<platform::TextMesh>()->text, "misc round");  // last match wins
}

// The group comes with the label, so a label created live (on an active object, where Awake
// runs at once) looks in its own group: with "Misc" before "Menu" in the table, a Misc label
// looked up in "Menu" would find nothing.
TEST_F(LocalizationTest, LiveLabelsLookInTheirOwnGroupWhateverTheTableOrder) {
    WriteTable(R"(<strings>
  <group id="Misc"><string id="tFault"><text lang="en">Fault!</text></string></group>
  <group id="Menu"><string id="bStart"><text lang="en">Start</text></string></group>
</strings>)");
    ASSERT_TRUE(system.SetLanguageOverride("en"));
    struct Case {
        const char* name;
        LabelGroup group;
        const char* shows;
    } cases[] = {{"tFault", LabelGroup::Misc, "Fault!"},
                 {"bStart", LabelGroup::Menu, "Start"},
                 {"tFault", LabelGroup::Menu, ""}};  // Misc lies before Menu: not found
    for (const Case& c : cases) {
        platform::GameObject* o = rt.world().CreateObject(c.name);
        platform::Text* text = o->AddComponent<platform::Text>();
        o->AddComponent<SwitchLanguageUI>(c.group);
        EXPECT_EQ(text->text, c.shows) << c.name;
    }
}

TEST_F(LocalizationTest, PictureSwapsForRussianOnly) {
    auto texRu = std::make_shared<platform::Texture>();
    auto original = std::make_shared<platform::Texture>();
    auto shared = std::make_shared<platform::Material>("sign");
    shared->mainTexture = original;
    auto make = [&] {
        platform::GameObject* o = rt.world().CreateObject("sign");
        o->AddComponent<platform::MeshRenderer>(nullptr, shared);
        o->AddComponent<SwitchLanguageAnim>()->texRu = texRu;
        return o->GetComponent<platform::MeshRenderer>();
    };
    ASSERT_TRUE(system.SetLanguageOverride("en"));
    platform::MeshRenderer* english = make();
    rt.RunFrame(1.0 / 60.0);
    ASSERT_TRUE(system.SetLanguageOverride("ru"));
    platform::MeshRenderer* russian = make();
    rt.RunFrame(1.0 / 60.0);

    EXPECT_EQ(english->material().mainTexture, original);
    EXPECT_EQ(russian->material().mainTexture, texRu);
    EXPECT_EQ(shared->mainTexture, original);  // the shared material keeps its picture
}

}  // namespace
