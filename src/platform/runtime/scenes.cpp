/*
 * Keeps scenes in registration order and finds them by linear search, handing out copies of their
 * info or a pointer to the stored builder.
 */
#include "platform/runtime/scenes.h"

namespace platform {

void SceneCatalogue::Register(std::string name, int buildIndex, Builder builder) {
    // Registering a known name again replaces its index and builder in place, so names stay
    // unique.
    for (auto& e : entries_)
        if (e.info.name == name) {
            e.info.buildIndex = buildIndex;
            e.builder = std::move(builder);
            return;
        }
    entries_.push_back({{std::move(name), buildIndex}, std::move(builder)});
}

// The pointer leads into entries_, so it holds only until a new name is registered, which may move
// the entries.
const SceneCatalogue::Builder* SceneCatalogue::Find(const std::string& name) const {
    for (const auto& e : entries_)
        if (e.info.name == name) return &e.builder;
    return nullptr;
}

std::optional<SceneInfo> SceneCatalogue::ByIndex(int buildIndex) const {
    // Indices are not checked for duplicates; the first one registered wins.
    for (const auto& e : entries_)
        if (e.info.buildIndex == buildIndex) return e.info;
    return std::nullopt;
}

std::optional<SceneInfo> SceneCatalogue::ByName(const std::string& name) const {
    for (const auto& e : entries_)
        if (e.info.name == name) return e.info;
    return std::nullopt;
}

std::vector<SceneInfo> SceneCatalogue::All() const {
    std::vector<SceneInfo> out;
    for (const auto& e : entries_) out.push_back(e.info);
    return out;
}

}  // namespace platform
