/*
 * Declares the catalogue that maps a scene's name or build index to its info, and its name to the
 * function that fills the runtime with its objects.
 */
#pragma once
// The scene catalogue: named builders with build indices (0 the title, 1 "MainMenu").
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class Runtime;

struct SceneInfo {
    std::string name;
    // Stays -1 in a default SceneInfo, such as the runtime's active scene before the first load.
    int buildIndex = -1;
};

class SceneCatalogue {
  public:
    using Builder = std::function<void(Runtime&)>;
    void Register(std::string name, int buildIndex, Builder builder);
    const Builder* Find(const std::string& name) const;
    std::optional<SceneInfo> ByIndex(int buildIndex) const;
    std::optional<SceneInfo> ByName(const std::string& name) const;
    std::vector<SceneInfo> All() const;

  private:
    struct Entry {
        SceneInfo info;
        Builder builder;
    };
    std::vector<Entry> entries_;
};

}  // namespace platform
