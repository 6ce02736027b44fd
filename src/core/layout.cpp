#include "core/layout.h"

#include <algorithm>
#include <cmath>

#include "platform/log.h"
#include "platform/numbers.h"
#include "platform/physics/physics.h"
#include "platform/physics/rigidbody.h"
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
        platform::log::Error(where + ": attribute \"" + attribute +
                             "\" is missing; pawn switched off");
        return std::nullopt;
    }
    const std::optional<float> value = platform::ParseFloat(*text);
    if (!value || std::abs(*value) > SetCoordsXML::kMaxCoordinate) {
        platform::log::Error(where + ": attribute \"" + attribute + "\" is " +
                             (value ? "beyond the table" : "not a number") + ": " +
                             platform::log::Quote(*text) + "; pawn switched off");
        return std::nullopt;
    }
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
    int refused = 0;  // pawn elements beyond kMaxPawns
    std::string firstRefused;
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
            if (level.nextNumber > kMaxPawns) {
                if (refused++ == 0) firstRefused = reader.Where();
                read = reader.Read();
                continue;
            }
            const int n = level.nextNumber++;
            const std::string where =
                reader.Where() + ": " + levelName + ": " + element + " " + std::to_string(n);
            const std::optional<float> x = Coordinate(reader, "x", where);
            const std::optional<float> y = x ? Coordinate(reader, "y", where) : std::nullopt;
            const std::optional<float> z = y ? Coordinate(reader, "z", where) : std::nullopt;
            if (z) level.pawns.push_back({n, glm::vec3(*x, *y, *z)});
            read = reader.Read();
        }
    }
    if (refused > 0)
        platform::log::Error(firstRefused + ": " + levelName + ": " + std::to_string(refused) +
                             " more " + element + " elements refused: a level places at most " +
                             std::to_string(kMaxPawns));
    return level;
}

std::optional<SetCoordsXML::Level> SetCoordsXML::ReadLevel(const platform::Resources& resources,
                                                           const std::string& resourceName,
                                                           const std::string& element, int lvl) {
    const std::optional<std::string> text = resources.LoadText(resourceName);
    if (!text) {
        platform::log::Error("level layout \"" + resourceName + "\" cannot be read; level " +
                             std::to_string(lvl) + " cannot be played");
        return std::nullopt;
    }
    std::optional<Level> level = ReadLevel(*text, resourceName, element, lvl);
    if (!level)
        platform::log::Error("level layout \"" + resourceName + "\" is malformed; level " +
                             std::to_string(lvl) + " cannot be played");
    else if (!level->playable())
        platform::log::Error("level layout \"" + resourceName + "\" has no usable " + element +
                             " element for Level" + std::to_string(lvl) +
                             "; the level cannot be played");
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
    // Entries are in rising number order; a number without one was a bad element.
    auto entry = level.pawns.begin();
    for (int k = 1; k <= std::max(lastPawn, level.nextNumber - 1); ++k) {
        platform::GameObject* pawn = FindActive(pawnSet, prefix + std::to_string(k));
        const bool listed = entry != level.pawns.end() && entry->number == k;
        if (pawn && listed) pawn->transform().SetPosition(entry->position);
        if (listed) ++entry;
        if (pawn && !listed && k <= lastPawn) pawn->SetActive(false);
    }
}

bool SetCoordsXML::SetCoordsFromXML(int lvl, platform::GameObject& pawnSet) {
    return SetCoordsFromXML(lvl, kSoloElement, pawnSet);
}

bool SetCoordsXML::SetCoordsFromXML(int lvl, platform::GameObject& pawnSet,
                                    const std::string& resource) {
    platform::Resources* resources = ResourcesOf(pawnSet.runtime());
    if (!resources) return false;
    const std::optional<Level> level = ReadLevel(*resources, resource, kSoloElement, lvl);
    if (!level || !level->playable()) return false;
    Place(*level, kSoloElement, kSoloLastPawn, pawnSet);
    return true;
}

bool SetCoordsXML::SetCoordsFromXML(int lvl, const std::string& name,
                                    platform::GameObject& pawnSet) {
    platform::Resources* resources = ResourcesOf(pawnSet.runtime());
    if (!resources) return false;
    const bool solo = name == kSoloElement;
    const std::string resource = solo ? std::string(kSoloResource) : kSoloResource + name;
    const std::optional<Level> level = ReadLevel(*resources, resource, name, lvl);
    if (!level || !level->playable()) return false;
    Place(*level, name, solo ? kSoloLastPawn : kNamedLastPawn, pawnSet);
    return true;
}

int SetCoordsXML::Settle(platform::Runtime& runtime,
                         const std::vector<platform::GameObject*>& sets) {
    platform::Physics* physics = platform::Physics::Of(runtime);
    if (!physics) return 0;
    std::vector<platform::Rigidbody*> bodies;
    for (platform::GameObject* set : sets)
        if (set)
            for (platform::Rigidbody* body : set->GetComponentsInChildren<platform::Rigidbody>())
                if (!body->isKinematic() && body->gameObject().activeInHierarchy())
                    bodies.push_back(body);
    // At rest: the physics has put every body to sleep, or none has moved by more than a
    // centimetre a second, nor turned by more than half a degree a second, for half a second.
    // Far below the settle check's rest speed: a pawn leaning on its rim tips over slowly
    // and must not be frozen on the way down.
    constexpr float kRestSpeedSq = 1e-4f, kRestSpinSq = 1e-4f;
    const double dt = runtime.time().fixedDeltaTime;
    const int maxSteps = static_cast<int>(kMaxSettleSeconds / dt);
    const int calmSteps = std::max(1, static_cast<int>(0.5 / dt));
    struct Pose {
        glm::vec3 position;
        glm::quat rotation;
    };
    std::vector<Pose> placed;
    for (const platform::Rigidbody* body : bodies)
        placed.push_back({body->transform().position(), body->transform().rotation()});
    physics->Flush();
    int steps = 0, calm = 0;
    while (steps < maxSteps && calm < calmSteps) {
        physics->FixedStep(runtime, dt);
        ++steps;
        bool still = true, asleep = true;
        for (const platform::Rigidbody* body : bodies) {
            const glm::vec3 v = body->velocity(), w = body->angularVelocity();
            asleep = asleep && body->IsSleeping();
            still = still && glm::dot(v, v) <= kRestSpeedSq && glm::dot(w, w) <= kRestSpinSq;
        }
        if (asleep) break;
        calm = still ? calm + 1 : 0;
    }
    // A pawn that was placed standing on the board only jittered in its contact: it keeps its
    // placed pose exactly, so a level whose pawns all stand starts as it always did. The level
    // then opens in a fresh world (the only kind that replays a flick bit for bit) with every
    // body where it came to rest, asleep.
    constexpr float kKeptMove = 1e-3f, kKeptTurnCos = 0.99996f;  // 1 mm, half a degree
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        platform::Transform& t = bodies[i]->transform();
        const bool stood = glm::distance(t.position(), placed[i].position) <= kKeptMove &&
                           std::abs(glm::dot(t.rotation(), placed[i].rotation)) >= kKeptTurnCos;
        if (stood) {
            t.SetPosition(placed[i].position);
            t.SetRotation(placed[i].rotation);
        }
    }
    physics->ResetWorld();
    for (platform::Rigidbody* body : bodies) body->Sleep();
    return steps;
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
