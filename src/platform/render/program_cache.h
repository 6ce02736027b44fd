#pragma once
// Linked shader programs kept on disk as the driver's own binaries, so that a later start
// hands them straight back instead of compiling GLSL again. On a software rasteriser the
// first compile of a process sets up the whole GLSL compiler (seven megabytes that stay for
// the life of the process) and takes a good part of the start; a program given back as a
// binary needs neither.
//
// One file per program (named by its label), holding the driver and the full source it was
// made from: a file made by another driver, another version of the game's shaders or a
// damaged file is simply not used (and is replaced once the program is built from source).
// Nothing here is fatal: with no directory, no binary formats or an unwritable disk the
// programs are compiled as they would be without it. Desktop GL and ES 3.0 only; a page's
// WebGL has no program binaries.
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/render/gl.h"

namespace platform {

class ProgramCache {
  public:
    /// `dir` empty: nothing is kept. `driver` names the GL that made the binaries (its
    /// vendor, renderer and version strings); a binary from any other is not used.
    ProgramCache(std::filesystem::path dir, std::string driver);

    /// False when the context offers no binary formats, or there is no directory.
    bool enabled() const { return enabled_; }

    /// Gives `program` (created, nothing attached) the binary kept for `label` when it was
    /// made by this driver from exactly `source`; true when the program then links.
    bool Load(GLuint program, std::string_view label, std::string_view source);
    /// Keeps the binary of `program`, just linked from `source`, for the next start.
    void Store(GLuint program, std::string_view label, std::string_view source);

    /// Programs given back from disk, and written to it, since this cache was made.
    int loaded() const { return loaded_; }
    int stored() const { return stored_; }

    /// The file that keeps the program of `label`.
    std::filesystem::path FileFor(std::string_view label) const;

  private:
    std::filesystem::path dir_;
    std::string driver_;
    bool enabled_ = false;
    int loaded_ = 0, stored_ = 0;
};

}  // namespace platform
