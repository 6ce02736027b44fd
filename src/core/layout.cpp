#include "core/layout.h"

#include "platform/log.h"
#include "platform/numbers.h"
#include "platform/resources.h"
#include "platform/runtime/game_object.h"
#include "platform/runtime/runtime.h"
#include "platform/runtime/transform.h"
#include "platform/runtime/world.h"
#include "platform/xml.h"

namespace {

using platform::xml::NodeType;

bool IsStart(const platform::xml::Reader& reader) {
    return reader.Type() == NodeType::Element;
}

// One coordinate of a pawn element, or nullopt after logging why it cannot be used.
std::optional<float> Coordinate(const platform::xml::Reader& reader, const char* attribute,
                                const std::string& where) {
    const std::optional<std::string> text = reader.GetAttribute(attribute);
    if (!text) {
        platform::log::Error(where + ": attribute \"" + attribute + "\" is missing; pawn skipped");
        return std::nullopt;
    }
    const std::optional<float> value = platform::ParseFloat(*text);
    if (!value)
        platform::log::Error(where + ": attribute \"" + attribute + "\" is not a number: \"" +
                             *text + "\"; pawn skipped");
    return value;
}

platform::Resources* ResourcesOf(platform::Runtime& runtime) {
    platform::Resources* resources = runtime.services().resources;
    if (!resources) platform::log::Error("level layout: the game has no resources to read");
    return resources;
}

}  // namespace

std::optional<SetCoordsXML::Level> SetCoordsXML::ReadLevel(std::string_view text,
                                                           const std::string& sourceName,
                                                           const std::string& element, int lvl) {
    platform::xml::Reader reader(text, sourceName);
    if (!reader.Ok()) return std::nullopt;

    const std::string levelName = "Level" + std::to_string(lvl);
    Level level;
    bool read = reader.Read();
    while (read) {
        if (!(IsStart(reader) && reader.Name() == levelName)) {
            read = reader.Read();
            continue;
        }
        // The level's pawn list: start elements named `element`, whatever lies between them
        // that is not a start element. The element that ends the list is looked at again by
        // the outer walk, so a second element of this level right after continues it.
        read = reader.Read();
        while (read) {
            if (!IsStart(reader)) {
                read = reader.Read();
                continue;
            }
            if (reader.Name() != element) break;
            const int n = level.nextNumber++;
            const std::string where = sourceName + ": " + levelName + ": " + element + " " +
                                      std::to_string(n) + " (line " +
                                      std::to_string(reader.LineNumber()) + ")";
            const std::optional<float> x = Coordinate(reader, "x", where);
            const std::optional<float> y = x ? Coordinate(reader, "y", where) : std::nullopt;
            const std::optional<float> z = y ? Coordinate(reader, "z", where) : std::nullopt;
            if (z) level.pawns.push_back({n, glm::vec3(*x, *y, *z)});
            read = reader.Read();
        }
    }
    return level;
}

std::optional<SetCoordsXML::Level> SetCoordsXML::ReadLevel(const platform::Resources& resources,
                                                           const std::string& resourceName,
                                                           const std::string& element, int lvl) {
    const std::optional<std::string> text = resources.LoadText(resourceName);
    if (!text) {
        platform::log::Error("level layout \"" + resourceName + "\" cannot be read; level " +
                             std::to_string(lvl) + " keeps the pawns as the scene placed them");
        return std::nullopt;
    }
    std::optional<Level> level = ReadLevel(*text, resourceName, element, lvl);
    if (!level)
        platform::log::Error("level layout \"" + resourceName + "\" does not parse; level " +
                             std::to_string(lvl) + " keeps the pawns as the scene placed them");
    return level;
}

platform::GameObject* SetCoordsXML::FindActive(platform::GameObject& root, std::string_view name) {
    if (!root.activeInHierarchy()) return nullptr;
    if (root.name == name) return &root;
    for (platform::Transform* child : root.transform().children())
        if (platform::GameObject* found = FindActive(child->gameObject(), name)) return found;
    return nullptr;
}

void SetCoordsXML::Place(const Level& level, const std::string& prefix, int lastPawn,
                         platform::GameObject& pawnSet) {
    for (const Entry& entry : level.pawns)
        if (platform::GameObject* pawn = FindActive(pawnSet, prefix + std::to_string(entry.number)))
            pawn->transform().SetPosition(entry.position);
    for (int k = level.nextNumber; k <= lastPawn; ++k)
        if (platform::GameObject* pawn = FindActive(pawnSet, prefix + std::to_string(k)))
            pawn->SetActive(false);
}

void SetCoordsXML::SetCoordsFromXML(int lvl, platform::GameObject& pawnSet) {
    platform::Resources* resources = ResourcesOf(pawnSet.runtime());
    if (!resources) return;
    if (std::optional<Level> level = ReadLevel(*resources, kSoloResource, kSoloElement, lvl))
        Place(*level, kSoloElement, kSoloLastPawn, pawnSet);
}

void SetCoordsXML::SetCoordsFromXML(int lvl, const std::string& name,
                                    platform::GameObject& pawnSet) {
    platform::Resources* resources = ResourcesOf(pawnSet.runtime());
    if (!resources) return;
    if (std::optional<Level> level = ReadLevel(*resources, kSoloResource + name, name, lvl))
        Place(*level, name, kNamedLastPawn, pawnSet);
}

std::vector<platform::GameObject*> SetCoordsXML::SetCoordsFromXML(
    platform::Runtime& runtime, int lvl, const platform::GameObject& pawnTemplate,
    const std::string& name, const std::function<void(platform::GameObject& copy)>& onCreated) {
    std::vector<platform::GameObject*> copies;
    platform::Resources* resources = ResourcesOf(runtime);
    if (!resources) return copies;
    const std::optional<Level> level = ReadLevel(*resources, kSoloResource + name, name, lvl);
    if (!level) return copies;
    // The pose the networked pawn template is modelled for.
    const glm::quat upright = platform::Transform::EulerToQuat(glm::vec3(-90.0f, 0.0f, 0.0f));
    for (const Entry& entry : level->pawns) {
        platform::GameObject* copy =
            runtime.world().Instantiate(pawnTemplate, entry.position, upright);
        copy->tag = name;
        copy->name = "Pawn" + name + std::to_string(entry.number);
        copies.push_back(copy);
        if (onCreated) onCreated(*copy);
    }
    return copies;
}
