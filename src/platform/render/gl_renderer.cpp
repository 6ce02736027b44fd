#include "platform/render/gl_renderer.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <unordered_map>
#include <vector>

#include "platform/log.h"
#include "platform/render/camera.h"
#include "platform/render/frame_signature.h"
#include "platform/render/gl.h"
#include "platform/render/gl_shaders.h"
#include "platform/render/light.h"
#include "platform/render/mesh.h"
#include "platform/render/program_cache.h"
#include "platform/render/textures.h"
#include "platform/runtime/runtime.h"
#include "platform/window/window.h"

namespace platform {
namespace {

// How far (world units, scaled by the slope) shadow lookups step off the surface; with the
// 2048 map over a board-sized area this hides acne without detaching contact shadows.
constexpr float kShadowNormalOffset = 0.02f;
// Shadow casters' bounds are rounded up to this (world units) so that the map's texels stay
// put while pieces move around inside the same area: no crawling shadow edges.
constexpr float kShadowAreaQuantum = 1.0f;
// Lit colours are scaled by this before the shoulder; 1 keeps designer colours as picked
// under a white light of intensity 1.
constexpr float kExposure = 1.0f;

// Colours as picked, decoded with the gamma the frame's lit program encodes with (2.2, or 2
// with FAST_GAMMA), so that an unlit colour comes out as it went in.
glm::vec3 ToLinear(const glm::vec3& srgb, float gamma) {
    return glm::pow(glm::max(srgb, glm::vec3(0.0f)), glm::vec3(gamma));
}

struct GpuMesh {
    std::weak_ptr<Mesh> source;
    std::uint32_t version = 0;
    GLuint vao = 0, vbo = 0, ibo = 0;
    GLsizei indexCount = 0;
};

struct GpuTexture {
    std::weak_ptr<Texture> source;
    std::uint32_t version = 0;
    GLuint id = 0;
    // The shape of its storage when made all at once (glTexStorage2D): a new version of the
    // same shape goes into it, any other shape needs a new texture.
    bool storage = false;
    int width = 0, height = 0, channels = 0;
    bool mipmaps = false;
};

// Levels of a full mipmap chain down to 1 x 1.
int LevelCount(int width, int height) {
    int levels = 1;
    for (int size = std::max(width, height); size > 1; size /= 2) ++levels;
    return levels;
}

// A linked program and the locations of its uniforms, looked up once.
class Program {
  public:
    bool Build(const std::string& header, const char* vertex, const char* fragment,
               const char* label, ProgramCache& cache) {
        // The whole text the program is made from: a kept binary of any other is not used.
        const std::string source = header + "\n// vertex\n" + vertex + "\n// fragment\n" + fragment;
        if (cache.enabled()) {
            id_ = glCreateProgram();
            if (cache.Load(id_, label, source)) {
                failed_ = false;
                return true;
            }
            glDeleteProgram(id_);
            id_ = 0;
        }
        GLuint vs = Compile(GL_VERTEX_SHADER, header, vertex, label);
        GLuint fs = Compile(GL_FRAGMENT_SHADER, header, fragment, label);
        failed_ = true;  // until it links
        if (!vs || !fs) {
            if (vs) glDeleteShader(vs);
            if (fs) glDeleteShader(fs);
            return false;
        }
        id_ = glCreateProgram();
        glAttachShader(id_, vs);
        glAttachShader(id_, fs);
#ifndef __EMSCRIPTEN__
        if (cache.enabled()) glProgramParameteri(id_, GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
#endif
        glLinkProgram(id_);
        glDeleteShader(vs);
        glDeleteShader(fs);
        GLint ok = 0;
        glGetProgramiv(id_, GL_LINK_STATUS, &ok);
        if (!ok) {
            char info[2048] = {};
            glGetProgramInfoLog(id_, sizeof info, nullptr, info);
            log::Error(std::string("Shader program '") + label + "' does not link: " + info);
            glDeleteProgram(id_);
            id_ = 0;
            return false;
        }
        failed_ = false;
        cache.Store(id_, label, source);
        return true;
    }
    GLuint id() const {
        return id_;
    }
    /// A build was tried and failed (it is not tried again).
    bool failed() const {
        return failed_;
    }
    void Destroy() {
        if (id_) glDeleteProgram(id_);
        id_ = 0;
        locations_.clear();
    }
    void Use() const {
        glUseProgram(id_);
    }
    GLint Loc(const char* name) {
        auto it = locations_.find(name);
        if (it != locations_.end()) return it->second;
        GLint loc = glGetUniformLocation(id_, name);
        locations_.emplace(name, loc);
        return loc;
    }
    void Set(const char* name, float v) {
        glUniform1f(Loc(name), v);
    }
    void Set(const char* name, int v) {
        glUniform1i(Loc(name), v);
    }
    void Set(const char* name, const glm::vec2& v) {
        glUniform2fv(Loc(name), 1, glm::value_ptr(v));
    }
    void Set(const char* name, const glm::vec3& v) {
        glUniform3fv(Loc(name), 1, glm::value_ptr(v));
    }
    void Set(const char* name, const glm::vec4& v) {
        glUniform4fv(Loc(name), 1, glm::value_ptr(v));
    }
    void Set(const char* name, const glm::mat3& m) {
        glUniformMatrix3fv(Loc(name), 1, GL_FALSE, glm::value_ptr(m));
    }
    void Set(const char* name, const glm::mat4& m) {
        glUniformMatrix4fv(Loc(name), 1, GL_FALSE, glm::value_ptr(m));
    }

  private:
    static GLuint Compile(GLenum type, const std::string& header, const char* body,
                          const char* label) {
        GLuint s = glCreateShader(type);
        const char* parts[] = {header.c_str(), body};
        glShaderSource(s, 2, parts, nullptr);
        glCompileShader(s);
        GLint ok = 0;
        glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            char info[2048] = {};
            glGetShaderInfoLog(s, sizeof info, nullptr, info);
            log::Error(std::string("Shader '") + label +
                       (type == GL_VERTEX_SHADER ? "' (vertex)" : "' (fragment)") +
                       " does not compile: " + info);
            glDeleteShader(s);
            return 0;
        }
        return s;
    }

    GLuint id_ = 0;
    bool failed_ = false;
    std::unordered_map<std::string, GLint> locations_;
};

// Uploads `pixels` (`channels` bytes each, rows packed) as level 0 of the bound texture and,
// with `mipmaps`, every smaller level down to 1 x 1, each a 2 x 2 box average of the one
// above. Made here rather than by glGenerateMipmap: a software rasteriser generates them by
// drawing, and compiling what it draws with costs more at start and at every scene load than
// the averaging itself.
// With `storage` the bound texture already has every level (glTexStorage2D) and the levels
// go into it; without, each level is specified afresh.
void UploadLevels(int width, int height, int channels, const std::uint8_t* pixels, bool mipmaps,
                  bool storage) {
    const GLenum format = channels == 1 ? GL_RED : GL_RGBA;
    const GLint internal = channels == 1 ? GL_R8 : GL_RGBA8;
    auto level = [&](int n, int w, int h, const std::uint8_t* data) {
        if (storage)
            glTexSubImage2D(GL_TEXTURE_2D, n, 0, 0, w, h, format, GL_UNSIGNED_BYTE, data);
        else
            glTexImage2D(GL_TEXTURE_2D, n, internal, w, h, 0, format, GL_UNSIGNED_BYTE, data);
    };
    level(0, width, height, pixels);
    if (!mipmaps) return;
    const std::uint8_t* above = pixels;  // the level halved next: the texture's own first
    std::vector<std::uint8_t> made, next;
    int w = width, h = height;
    for (int n = 1; w > 1 || h > 1; ++n) {
        const int nw = std::max(1, w / 2), nh = std::max(1, h / 2);
        next.assign(static_cast<std::size_t>(nw) * nh * static_cast<std::size_t>(channels), 0);
        for (int y = 0; y < nh; ++y) {
            const int y0 = std::min(2 * y, h - 1), y1 = std::min(2 * y + 1, h - 1);
            for (int x = 0; x < nw; ++x) {
                const int x0 = std::min(2 * x, w - 1), x1 = std::min(2 * x + 1, w - 1);
                for (int c = 0; c < channels; ++c) {
                    auto at = [&](int px, int py) {
                        return static_cast<unsigned>(
                            above[(static_cast<std::size_t>(py) * w + px) * channels + c]);
                    };
                    next[(static_cast<std::size_t>(y) * nw + x) * channels + c] =
                        static_cast<std::uint8_t>(
                            (at(x0, y0) + at(x1, y0) + at(x0, y1) + at(x1, y1) + 2) / 4);
                }
            }
        }
        level(n, nw, nh, next.data());
        made.swap(next);
        above = made.data();
        w = nw;
        h = nh;
    }
}

// One mesh to draw this frame.
struct DrawItem {
    MeshRenderer* renderer;
    const MeshPtr* mesh;  // the renderer's mesh, or its coarse one in the cheaper tiers
    glm::mat4 model;
    float viewDepth;  // for sorting transparent surfaces
};

}  // namespace

struct GlRenderer::Impl {
    WindowOptions options;
    std::unique_ptr<Window> window;
    bool es = false;
    bool texStorage = false;  // glTexStorage2D: core in ES 3.0 and desktop GL 4.2
    std::string version;

    std::string rendererName;
    std::string shaderHeader;
    std::unique_ptr<ProgramCache> programCache;
    // Lit programs by SHADOW_TAPS (9 soft, 1 hard, 0 none), and for Medium and Low the cheaper
    // kind (FAST_GAMMA, LIGHT_PER_VERTEX: lighting per vertex, the vignette multiplied in);
    // each built on first use.
    Program litSoft, litHard, litPlain, litHardFast, litPlainFast;
    Program depth, sprite, vignette;
    Program* lit = nullptr;  // the one this frame draws with
    float gamma = 2.2f;      // and the gamma it encodes with

    Quality quality = Quality::High;
    bool autoQuality = false;
    int maxMsaa = 0;  // the most samples the context and the options allow
    std::chrono::steady_clock::time_point lastRender{};
    bool haveLastRender = false;
    // The fingerprint of the picture in the window (FrameSignature).
    std::uint64_t shown = 0;
    bool shownValid = false;
    QualityGovernor governor;
    GLuint emptyVao = 0;  // core profiles draw nothing without a bound vertex array
    GLuint spriteVao = 0, spriteVbo = 0;
    GLuint whiteTexture = 0;

    // Render targets, remade when the drawable size changes. The scene target is the size
    // of the window times sceneScale; with multisampling or a smaller scene, the frame is
    // the separate full-size target it is resolved or stretched into.
    int targetWidth = 0, targetHeight = 0;
    int sceneWidth = 0, sceneHeight = 0;
    int samples = 0;
    float sceneScale = 1.0f;
    GLuint sceneFbo = 0, sceneColour = 0, sceneDepth = 0;
    GLuint resolveFbo = 0, resolveColour = 0;
    bool targetsReady = false;
    bool haveFrame = false;
    // The window's framebuffer has depth (asked for when frames are not kept), so a single-
    // sampled full-size scene can go straight into it.
    bool windowDepth = false;
    // A screenshot asked for while frames go straight to the window: written from the next
    // frame, before its swap.
    std::string pendingShot;
    // Drawn straight into the window, a software rasteriser lets frames queue up behind each
    // other, each holding its binned scene (some 15 MB at 1280 x 720; a copy out of a target
    // used to wait for it). The next frame waits for this one before it draws: at most one
    // in flight, while the game's own work for the next frame still overlaps the rasterising.
    GLsync frameFence = nullptr;

    GLuint shadowFbo = 0, shadowMap = 0;
    int shadowSize = 0;

    std::unordered_map<const Mesh*, GpuMesh> meshes;
    std::unordered_map<const Texture*, GpuTexture> textures;
    std::uint64_t frame = 0;

    ~Impl() { Destroy(); }

    void Destroy() {
        if (window) {
            for (auto& [key, m] : meshes) DeleteMesh(m);
            for (auto& [key, t] : textures) glDeleteTextures(1, &t.id);
            meshes.clear();
            textures.clear();
            WaitForLastFrame();
            DestroyTargets();
            DestroyShadowMap();
            if (whiteTexture) glDeleteTextures(1, &whiteTexture);
            if (emptyVao) glDeleteVertexArrays(1, &emptyVao);
            if (spriteVao) glDeleteVertexArrays(1, &spriteVao);
            if (spriteVbo) glDeleteBuffers(1, &spriteVbo);
            litSoft.Destroy();
            litHard.Destroy();
            litPlain.Destroy();
            litHardFast.Destroy();
            litPlainFast.Destroy();
            depth.Destroy();
            sprite.Destroy();
            vignette.Destroy();
            window.reset();  // the context goes with it
        }
    }

    // ---- set-up ---------------------------------------------------------------------

    bool Setup() {
        const char* ver = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        const char* rend = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        version = ver ? ver : "?";
        rendererName = rend ? rend : "?";
#ifdef __EMSCRIPTEN__
        // A page's GL names only the browser ("WebKit WebGL"); what draws behind it, a GPU or
        // a software rasteriser, is told by an extension where the browser allows it.
        const char* unmasked = emscripten_run_script_string(
            "(function () { var e = GLctx.getExtension('WEBGL_debug_renderer_info');"
            " return e ? String(GLctx.getParameter(e.UNMASKED_RENDERER_WEBGL)) : ''; })()");
        if (unmasked && *unmasked) rendererName = unmasked;
#endif
        shaderHeader = es ? "#version 300 es\nprecision highp float;\nprecision highp int;\n"
                          : "#version 330 core\n";
#ifdef __EMSCRIPTEN__
        texStorage = true;
#else
        texStorage =
            es || epoxy_gl_version() >= 42 || epoxy_has_gl_extension("GL_ARB_texture_storage");
#endif
        const char* vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
        programCache = std::make_unique<ProgramCache>(
            options.programCache,
            std::string(vendor ? vendor : "?") + " / " + rendererName + " / " + version);
        // Every frame needs the overlay's program; the others wait for their first use, so a
        // tier never compiles what it does not draw with.
        if (!Ensure(sprite, gl_shaders::kSpriteVertex, gl_shaders::kSpriteFragment, "sprite"))
            return false;

        glGenVertexArrays(1, &emptyVao);
        glGenVertexArrays(1, &spriteVao);
        glGenBuffers(1, &spriteVbo);

        const std::uint8_t white[4] = {255, 255, 255, 255};
        glGenTextures(1, &whiteTexture);
        glBindTexture(GL_TEXTURE_2D, whiteTexture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);

        windowDepth = WindowHasDepth();

        GLint maxSamples = 0;
        glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
        maxMsaa = std::clamp(options.msaaSamples, 0, static_cast<int>(maxSamples));
        if (maxMsaa == 1) maxMsaa = 0;
        if (options.autoQuality)
            SetAuto();
        else
            ApplyQuality(options.quality);
        log::Info("Renderer: " + version + " on " + rendererName + ", quality " +
                  QualityName(quality) + (autoQuality ? " (auto)" : ""));
        return glGetError() == GL_NO_ERROR;
    }

    bool WindowHasDepth() {
        if (options.keepFrame) return false;  // not asked for: the scene has its own target
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        GLint type = GL_NONE, bits = 0;
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH,
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
        if (type != GL_NONE)
            glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH,
                                                  GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE, &bits);
        while (glGetError() != GL_NO_ERROR) {
            bits = 0;  // a driver that cannot say has none we rely on
        }
        return bits >= 16;
    }

    // Builds `program` the first time it is asked for. False (logged once) when it cannot be.
    bool Ensure(Program& program, const char* vertex, const char* fragment, const char* label,
                const char* defines = "") {
        if (program.id()) return true;
        if (program.failed()) return false;
        return program.Build(shaderHeader + defines, vertex, fragment, label, *programCache);
    }

    Program* LitProgram(int taps, bool cheap) {
        if (taps >= 9) cheap = false;  // the soft filter is High's alone
        Program& p = taps >= 9   ? litSoft
                     : taps == 1 ? (cheap ? litHardFast : litHard)
                                 : (cheap ? litPlainFast : litPlain);
        std::string defines = taps >= 9   ? "#define SHADOW_TAPS 9\n"
                              : taps == 1 ? "#define SHADOW_TAPS 1\n"
                                          : "#define SHADOW_TAPS 0\n";
        if (cheap) defines += "#define FAST_GAMMA 1\n#define LIGHT_PER_VERTEX 1\n";
        // One label per program: it names the program's kept binary too.
        const char* label = taps >= 9 ? "lit (soft shadows)"
                            : taps == 1
                                ? (cheap ? "lit (hard shadows, per vertex)" : "lit (hard shadows)")
                                : (cheap ? "lit (per vertex)" : "lit");
        return Ensure(p, gl_shaders::kLitVertex, gl_shaders::kLitFragment, label, defines.c_str())
                   ? &p
                   : nullptr;
    }

    // ---- quality --------------------------------------------------------------------

    void SetAuto() {
        autoQuality = true;
        ApplyQuality(AutoStartTier(rendererName));
    }

    void ApplyQuality(Quality q) {
        quality = q;
        governor.Reset();
        const TierTargets want = TargetsOf(q, maxMsaa);
        if (want.samples != samples || want.sceneScale != sceneScale || !targetsReady) {
            samples = want.samples;
            sceneScale = want.sceneScale;
            DestroyTargets();  // remade at the next frame with the new samples and size
        }
        if (!want.shadowMap) DestroyShadowMap();  // 16 MB nobody draws into
    }

    void TrackFrameTime(double seconds) {
        if (!autoQuality) return;
        std::optional<Quality> next = governor.Observe(quality, seconds);
        if (!next) return;
        log::Info(std::string("Quality: ") + QualityName(quality) + " -> " + QualityName(*next) +
                  " (frames over " +
                  std::to_string(static_cast<int>(QualityGovernor::kFrameBudget * 1000.0 + 0.5)) +
                  " ms for a second)");
        ApplyQuality(*next);
    }

    // ---- targets --------------------------------------------------------------------

    void DestroyShadowMap() {
        if (shadowFbo) glDeleteFramebuffers(1, &shadowFbo);
        if (shadowMap) glDeleteTextures(1, &shadowMap);
        shadowFbo = shadowMap = 0;
        shadowSize = 0;
    }

    void DestroyTargets() {
        if (sceneFbo) glDeleteFramebuffers(1, &sceneFbo);
        if (sceneColour) glDeleteRenderbuffers(1, &sceneColour);
        if (sceneDepth) glDeleteRenderbuffers(1, &sceneDepth);
        if (resolveFbo) glDeleteFramebuffers(1, &resolveFbo);
        if (resolveColour) glDeleteRenderbuffers(1, &resolveColour);
        sceneFbo = sceneColour = sceneDepth = resolveFbo = resolveColour = 0;
        targetWidth = targetHeight = sceneWidth = sceneHeight = 0;
        targetsReady = false;
        haveFrame = false;
    }

    // The scene target drawn into is stretched over the frame (or resolved into it).
    bool SceneIsFrame() const {
        return samples == 0 && sceneWidth == targetWidth && sceneHeight == targetHeight;
    }

    // The frame is drawn into the window's framebuffer rather than kept in a target: frames
    // not kept, single-sampled, and either a smaller scene stretched there or the window
    // having the depth a full-size scene needs.
    bool Direct() const {
        return DirectWith(samples);
    }
    bool DirectWith(int withSamples) const {
        return !options.keepFrame && withSamples == 0 && (sceneScale != 1.0f || windowDepth);
    }

    bool MakeTargets(int w, int h, int withSamples) {
        sceneWidth = std::max(1, static_cast<int>(std::lround(static_cast<float>(w) * sceneScale)));
        sceneHeight =
            std::max(1, static_cast<int>(std::lround(static_cast<float>(h) * sceneScale)));
        const int sw = sceneWidth, sh = sceneHeight;
        const bool direct = DirectWith(withSamples);
        if (direct && sw == w && sh == h) return true;  // the window is the scene's target
        glGenFramebuffers(1, &sceneFbo);
        glGenRenderbuffers(1, &sceneColour);
        glGenRenderbuffers(1, &sceneDepth);
        glBindRenderbuffer(GL_RENDERBUFFER, sceneColour);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, withSamples, GL_RGBA8, sw, sh);
        glBindRenderbuffer(GL_RENDERBUFFER, sceneDepth);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, withSamples, GL_DEPTH24_STENCIL8, sw, sh);
        glBindFramebuffer(GL_FRAMEBUFFER, sceneFbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                  sceneColour);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                  sceneDepth);
        bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        if ((withSamples == 0 && sw == w && sh == h) || direct) {
            // Nothing to resolve or stretch, or the stretch goes straight to the window: no
            // separate frame target.
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            return ok;
        }

        glGenFramebuffers(1, &resolveFbo);
        glGenRenderbuffers(1, &resolveColour);
        glBindRenderbuffer(GL_RENDERBUFFER, resolveColour);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
        glBindFramebuffer(GL_FRAMEBUFFER, resolveFbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                  resolveColour);
        ok = ok && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return ok;
    }

    bool EnsureTargets(int w, int h) {
        if (w == targetWidth && h == targetHeight && targetsReady) return true;
        DestroyTargets();
        if (!MakeTargets(w, h, samples)) {
            log::Warning("Multisampled target refused; drawing without multisampling");
            DestroyTargets();
            samples = 0;
            if (!MakeTargets(w, h, 0)) {
                log::Error("No render target of " + std::to_string(w) + "x" + std::to_string(h));
                DestroyTargets();
                return false;
            }
        }
        targetWidth = w;
        targetHeight = h;
        targetsReady = true;
        return true;
    }

    bool EnsureShadowMap() {
        if (options.shadowMapSize <= 0) return false;  // refused once: shadows stay off
        // Medium's single compare cannot use the texels the soft filter spreads over: half
        // the resolution looks the same there, at a quarter of the memory.
        int size = std::max(
            quality == Quality::High ? options.shadowMapSize : options.shadowMapSize / 2, 64);
        if (shadowMap && shadowSize == size) return true;
        if (shadowMap) DestroyShadowMap();  // the tier changed
        glGenTextures(1, &shadowMap);
        glBindTexture(GL_TEXTURE_2D, shadowMap);
        // Medium's map spans only the casters' bounds: 16 bits of depth resolve them as well
        // as 24 (the game's pictures differ in a dozen pixel values) at half the memory.
        const bool deep = quality == Quality::High;
        glTexImage2D(GL_TEXTURE_2D, 0, deep ? GL_DEPTH_COMPONENT24 : GL_DEPTH_COMPONENT16, size,
                     size, 0, GL_DEPTH_COMPONENT, deep ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                     nullptr);
        // Linear filtering of a comparison texture gives 2 x 2 PCF for free.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        glGenFramebuffers(1, &shadowFbo);
        glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowMap, 0);
        // A colour-less target: say so, or ES calls it incomplete.
        GLenum none = GL_NONE;
        glDrawBuffers(1, &none);
        glReadBuffer(GL_NONE);
        bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (!ok) {
            log::Error("Shadow map target refused; shadows are off");
            DestroyShadowMap();
            options.shadowMapSize = 0;
            return false;
        }
        shadowSize = size;
        return true;
    }

    // ---- resources ------------------------------------------------------------------

    static void DeleteMesh(GpuMesh& m) {
        if (m.vao) glDeleteVertexArrays(1, &m.vao);
        if (m.vbo) glDeleteBuffers(1, &m.vbo);
        if (m.ibo) glDeleteBuffers(1, &m.ibo);
        m.vao = m.vbo = m.ibo = 0;
    }

    GpuMesh* Upload(const MeshPtr& mesh) {
        if (!mesh || mesh->indices.empty()) return nullptr;
        GpuMesh& g = meshes[mesh.get()];
        // Same address but a different (dead and reborn) mesh: start over.
        if (g.vao && g.source.lock() != mesh) DeleteMesh(g);
        if (g.vao && g.version == mesh->version) return &g;
        if (!g.vao) {
            glGenVertexArrays(1, &g.vao);
            glGenBuffers(1, &g.vbo);
            glGenBuffers(1, &g.ibo);
        }
        g.source = mesh;
        g.version = mesh->version;
        std::size_t n = mesh->positions.size();
        std::vector<float> data;
        data.reserve(n * 8);
        for (std::size_t i = 0; i < n; ++i) {
            glm::vec3 p = mesh->positions[i];
            glm::vec3 nn = i < mesh->normals.size() ? mesh->normals[i] : glm::vec3(0, 1, 0);
            glm::vec2 uv = i < mesh->uvs.size() ? mesh->uvs[i] : glm::vec2(0.0f);
            data.insert(data.end(), {p.x, p.y, p.z, nn.x, nn.y, nn.z, uv.x, uv.y});
        }
        glBindVertexArray(g.vao);
        glBindBuffer(GL_ARRAY_BUFFER, g.vbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(data.size() * sizeof(float)),
                     data.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, g.ibo);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                     static_cast<GLsizeiptr>(mesh->indices.size() * sizeof(std::uint32_t)),
                     mesh->indices.data(), GL_STATIC_DRAW);
        const GLsizei stride = 8 * sizeof(float);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(3 * sizeof(float)));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(6 * sizeof(float)));
        glBindVertexArray(0);
        g.indexCount = static_cast<GLsizei>(mesh->indices.size());
        return &g;
    }

    GLuint Upload(const TexturePtr& texture) {
        if (!texture || texture->width <= 0 || texture->height <= 0) return whiteTexture;
        // Up to date on the GPU: a generated texture's pixels may be gone from the CPU.
        if (auto it = textures.find(texture.get()); it != textures.end() && it->second.id &&
                                                    it->second.version == texture->version &&
                                                    it->second.source.lock() == texture)
            return it->second.id;
        texture->Realise();
        const std::size_t pixels = static_cast<std::size_t>(texture->width) * texture->height;
        const bool alphaOnly = !texture->alpha.empty();
        if (alphaOnly ? texture->alpha.size() < pixels : texture->rgba.size() < pixels * 4)
            return whiteTexture;
        GpuTexture& g = textures[texture.get()];
        const int channels = alphaOnly ? 1 : 4;
        const bool sameShape = g.storage && g.width == texture->width &&
                               g.height == texture->height && g.channels == channels &&
                               g.mipmaps == texture->mipmaps;
        if (g.id && (g.source.lock() != texture || (g.storage && !sameShape))) {
            glDeleteTextures(1, &g.id);
            g = GpuTexture{};
        }
        if (g.id && g.version == texture->version) return g.id;
        const bool fresh = !g.id;
        if (fresh) glGenTextures(1, &g.id);
        g.source = texture;
        g.version = texture->version;
        glBindTexture(GL_TEXTURE_2D, g.id);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        if (fresh && texStorage) {
            // Every level made at once: given level by level, a software GL first makes the
            // texture with the one level and keeps that copy beside the full chain.
            glTexStorage2D(GL_TEXTURE_2D,
                           texture->mipmaps ? LevelCount(texture->width, texture->height) : 1,
                           alphaOnly ? GL_R8 : GL_RGBA8, texture->width, texture->height);
            g.storage = true;
            g.width = texture->width;
            g.height = texture->height;
            g.channels = channels;
            g.mipmaps = texture->mipmaps;
        }
        // Row 0 of the image goes first, so v = 0 samples the image's top row.
        // Alpha-only textures go up as one red channel; the sprite shader reads it as alpha.
        UploadLevels(texture->width, texture->height, channels,
                     alphaOnly ? texture->alpha.data() : texture->rgba.data(), texture->mipmaps,
                     g.storage);
        GLint mag = texture->linearFilter ? GL_LINEAR : GL_NEAREST;
        GLint min = mag;
        if (texture->mipmaps)
            min = texture->linearFilter ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, min);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mag);
        GLint wrap = texture->repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
        // The GL holds the pixels now; a generated texture makes them again if it must go up
        // again (another context), a megabyte and more less for the wood and the felt.
        texture->ReleasePixels();
        return g.id;
    }

    // Forgets GPU copies of meshes and textures nobody holds any more.
    void CollectGarbage() {
        for (auto it = meshes.begin(); it != meshes.end();) {
            if (it->second.source.expired()) {
                DeleteMesh(it->second);
                it = meshes.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = textures.begin(); it != textures.end();) {
            if (it->second.source.expired()) {
                glDeleteTextures(1, &it->second.id);
                it = textures.erase(it);
            } else {
                ++it;
            }
        }
    }

    // ---- the frame ------------------------------------------------------------------

    void WaitForLastFrame() {
        if (!frameFence) return;
        glClientWaitSync(frameFence, GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000);  // 1 s at most
        glDeleteSync(frameFence);
        frameFence = nullptr;
    }

    // The float version is ES and GL 4.1; 3.3 only has the double one.
    void ClearDepthToFar() const {
#ifdef __EMSCRIPTEN__
        glClearDepthf(1.0f);
#else
        if (es)
            glClearDepthf(1.0f);
        else
            glClearDepth(1.0);
#endif
    }

    void ReadScreenSize(Runtime& runtime) {
        int dw = window->drawableWidth(), dh = window->drawableHeight();
        Screen& s = runtime.screen();
        if (dw > 0 && dh > 0) {
            s.width = dw;
            s.height = dh;
        }
        s.dpiScale = window->pixelRatio();
    }

    void Render(Runtime& runtime, RenderStats& stats, bool shadowsEnabled) {
        WaitForLastFrame();
        auto now = std::chrono::steady_clock::now();
        stats.frameSeconds =
            haveLastRender ? std::chrono::duration<float>(now - lastRender).count() : 0.0f;
        // A frame after one that was not drawn measures the wait for input, not drawing.
        if (haveLastRender && !stats.unchanged) TrackFrameTime(stats.frameSeconds);
        lastRender = now;
        haveLastRender = true;
        ReadScreenSize(runtime);
        int w = runtime.screen().width, h = runtime.screen().height;
        stats.drawCalls = 0;
        stats.triangles = 0;
        stats.shadowPass = false;
        if (w <= 0 || h <= 0 || !EnsureTargets(w, h)) {
            runtime.drawList().Clear();
            return;
        }
        if (++frame % 300 == 0) CollectGarbage();

        World& world = runtime.world();
        Camera* camera = Camera::Main(world);
        Light* light = nullptr;
        for (Light* l : world.FindObjectsOfType<Light>())
            if (l->isActiveAndEnabled()) {
                light = l;
                break;
            }

        std::vector<DrawItem> opaque, transparent;
        glm::mat4 view(1.0f), proj(1.0f);
        if (camera) {
            view = camera->ViewMatrix();
            proj = camera->ProjectionMatrix();
            for (MeshRenderer* r : world.FindObjectsOfType<MeshRenderer>()) {
                if (!r->isActiveAndEnabled() || !r->mesh || !r->sharedMaterial) continue;
                glm::mat4 model = r->transform().LocalToWorld();
                glm::vec3 centre = (r->mesh->boundsMin + r->mesh->boundsMax) * 0.5f;
                float depthInView = -(view * model * glm::vec4(centre, 1.0f)).z;
                const MeshPtr* drawn =
                    quality != Quality::High && r->coarseMesh ? &r->coarseMesh : &r->mesh;
                (r->sharedMaterial->transparent ? transparent : opaque)
                    .push_back({r, drawn, model, depthInView});
            }
            // Near to far: the depth test then rejects hidden felt and wood before shading,
            // which is most of the frame's cost on a software rasteriser.
            std::stable_sort(
                opaque.begin(), opaque.end(),
                [](const DrawItem& a, const DrawItem& b) { return a.viewDepth < b.viewDepth; });
            std::stable_sort(
                transparent.begin(), transparent.end(),
                [](const DrawItem& a, const DrawItem& b) { return a.viewDepth > b.viewDepth; });
        }

        if (SameAsShown(runtime, camera, light, opaque, transparent, w, h, shadowsEnabled)) {
            runtime.drawList().Clear();
            stats.unchanged = true;
            return;
        }
        stats.unchanged = false;

        glm::mat4 lightViewProj(1.0f);
        bool shadows = camera && light && light->shadows && shadowsEnabled &&
                       quality != Quality::Low && EnsureShadowMap() &&
                       ShadowPass(*light, opaque, lightViewProj, stats);
        stats.shadowPass = shadows;
        // The tier's lit program; without a shadow pass this frame, the one that has no
        // shadow code at all.
        const bool cheap = quality != Quality::High;
        lit = LitProgram(!shadows ? 0 : quality == Quality::High ? 9 : 1, cheap);
        gamma = cheap ? 2.0f : 2.2f;

        glBindFramebuffer(GL_FRAMEBUFFER, sceneFbo);
        glViewport(0, 0, sceneWidth, sceneHeight);
        glDisable(GL_SCISSOR_TEST);
        glm::vec4 clear = camera ? camera->clearColor : glm::vec4(0, 0, 0, 1);
        glClearColor(clear.r, clear.g, clear.b, clear.a);
        glDepthMask(GL_TRUE);
        ClearDepthToFar();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);

        if (camera && lit) {
            // The cheaper tiers multiply the vignette in as they shade (world text and bare
            // background then go without); High darkens the finished scene in a pass.
            const float darken = std::clamp(camera->vignette, 0.0f, 1.0f);
            SceneFrame f{camera, light, view, proj, lightViewProj, shadows, cheap ? darken : 0.0f};
            DrawScene(f, opaque, transparent, stats);
            DrawWorldText(runtime.drawList(), proj * view, stats);
            if (!cheap && darken > 0.0f) DrawVignette(darken, sceneWidth, sceneHeight);
        }
        if (samples == 0 && !SceneIsFrame()) {
            // A smaller scene: stretch it over the frame, where the overlay goes at full size.
            const GLuint frameTarget = Direct() ? 0 : resolveFbo;
            glBindFramebuffer(GL_READ_FRAMEBUFFER, sceneFbo);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, frameTarget);
            glBlitFramebuffer(0, 0, sceneWidth, sceneHeight, 0, 0, w, h, GL_COLOR_BUFFER_BIT,
                              GL_LINEAR);
            glBindFramebuffer(GL_FRAMEBUFFER, frameTarget);
            glViewport(0, 0, w, h);
        }
        DrawOverlay(runtime.drawList(), w, h, stats);
        runtime.drawList().Clear();
        Present(w, h);
    }

    // True when this frame would show exactly the picture the window shows already, so it
    // is not drawn at all. Only a player's window skips (skipUnchanged); a frame a
    // screenshot waits for, or one the window lost, is always drawn.
    bool SameAsShown(Runtime& runtime, const Camera* camera, const Light* light,
                     const std::vector<DrawItem>& opaque, const std::vector<DrawItem>& transparent,
                     int w, int h, bool shadowsEnabled) {
        FrameSignature s;
        s.Add(w);
        s.Add(h);
        s.Add(quality);
        s.Add(shadowsEnabled);
        s.Add(camera);
        if (camera) s.AddCamera(*camera);
        s.Add(light);
        if (light) s.AddLight(*light);
        for (const std::vector<DrawItem>* list : {&opaque, &transparent})
            for (const DrawItem& item : *list)
                s.AddSurface(*item.renderer, **item.mesh, item.model);
        s.AddDrawList(runtime.drawList());
        const bool lost = window->TakeRedraw();
        const bool same = options.skipUnchanged && shownValid && s.value() == shown && !lost &&
                          pendingShot.empty();
        shown = s.value();
        shownValid = true;
        return same;
    }

    struct SceneFrame {
        Camera* camera;
        Light* light;
        glm::mat4 view, proj, lightViewProj;
        bool shadows;
        float vignette;  // multiplied in by the lit program (LIGHT_PER_VERTEX only)
    };

    bool ShadowPass(const Light& light, const std::vector<DrawItem>& items,
                    glm::mat4& lightViewProj, RenderStats& stats) {
        // Fit an orthographic box along the light around every caster: nothing outside it
        // can throw a shadow, so texels are spent only where shadows can fall.
        glm::vec3 dir = light.direction();
        glm::vec3 up = std::abs(dir.y) > 0.99f ? glm::vec3(0, 0, 1) : glm::vec3(0, 1, 0);
        glm::mat4 lightView = glm::lookAt(glm::vec3(0.0f), dir, up);
        bool any = false;
        glm::vec3 lo(0.0f), hi(0.0f);
        for (const DrawItem& it : items) {
            if (!it.renderer->castShadows) continue;
            glm::vec3 bmin, bmax;
            it.renderer->WorldBounds(bmin, bmax);
            for (int i = 0; i < 8; ++i) {
                glm::vec3 c((i & 1) ? bmax.x : bmin.x, (i & 2) ? bmax.y : bmin.y,
                            (i & 4) ? bmax.z : bmin.z);
                glm::vec3 p = glm::vec3(lightView * glm::vec4(c, 1.0f));
                if (!any) {
                    lo = hi = p;
                    any = true;
                } else {
                    lo = glm::min(lo, p);
                    hi = glm::max(hi, p);
                }
            }
        }
        if (!any) return false;
        float side = std::max(hi.x - lo.x, hi.y - lo.y) + 0.5f;
        side = std::ceil(side / kShadowAreaQuantum) * kShadowAreaQuantum;
        float texel = side / static_cast<float>(shadowSize);
        glm::vec2 centre = (glm::vec2(lo) + glm::vec2(hi)) * 0.5f;
        centre = glm::floor(centre / texel) * texel;
        float half = side * 0.5f;
        // In view space the light looks down -z: casters lie between -hi.z and -lo.z. The
        // far side reaches well beyond them so the surfaces they shade (the table) fit in.
        float nearZ = -hi.z - 1.0f;
        float farZ = -lo.z + 50.0f;
        glm::mat4 lightProj = glm::ortho(centre.x - half, centre.x + half, centre.y - half,
                                         centre.y + half, nearZ, farZ);
        lightViewProj = lightProj * lightView;

        glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
        glViewport(0, 0, shadowSize, shadowSize);
        glDisable(GL_SCISSOR_TEST);
        glDisable(GL_BLEND);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LESS);
        glDepthMask(GL_TRUE);
        ClearDepthToFar();
        glClear(GL_DEPTH_BUFFER_BIT);
        if (!Ensure(depth, gl_shaders::kDepthVertex, gl_shaders::kDepthFragment, "depth")) {
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            return false;
        }
        // High draws both faces, so that thin pieces and open shapes cast whichever way they
        // face. The cheaper tiers draw only the faces turned to the light: for a closed
        // shape the map is the same (the depth test keeps the nearer face anyway), and a
        // software rasteriser skips half of the pawns' many small triangles. The offset keeps
        // lit faces from shadowing themselves.
        if (quality == Quality::High) {
            glDisable(GL_CULL_FACE);
        } else {
            glEnable(GL_CULL_FACE);
            glCullFace(GL_BACK);
            glFrontFace(GL_CCW);  // the light's view keeps outward faces anticlockwise
        }
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(1.5f, 3.0f);
        depth.Use();
        for (const DrawItem& it : items) {
            if (!it.renderer->castShadows) continue;
            GpuMesh* g = Upload(*it.mesh);
            if (!g) continue;
            depth.Set("uMvp", lightViewProj * it.model);
            glBindVertexArray(g->vao);
            glDrawElements(GL_TRIANGLES, g->indexCount, GL_UNSIGNED_INT, nullptr);
            stats.drawCalls += 1;
            stats.triangles += g->indexCount / 3;
        }
        glDisable(GL_POLYGON_OFFSET_FILL);
        glDisable(GL_CULL_FACE);
        glBindVertexArray(0);
        return true;
    }

    void DrawScene(const SceneFrame& f, const std::vector<DrawItem>& opaque,
                   const std::vector<DrawItem>& transparent, RenderStats& stats) {
        lit->Use();
        lit->Set("uViewProj", f.proj * f.view);
        lit->Set("uCameraPos", f.camera->transform().position());
        lit->Set("uExposure", kExposure);
        if (f.light) {
            lit->Set("uToLight", -f.light->direction());
            lit->Set("uLightColor", ToLinear(f.light->color, gamma) * f.light->intensity);
            lit->Set("uAmbientSky", ToLinear(f.light->ambientSky, gamma));
            lit->Set("uAmbientGround", ToLinear(f.light->ambientGround, gamma));
            lit->Set("uShadowStrength", std::clamp(f.light->shadowStrength, 0.0f, 1.0f));
        } else {
            // No light: a plain, even fill so that the scene is still readable.
            lit->Set("uToLight", glm::vec3(0, 1, 0));
            lit->Set("uLightColor", glm::vec3(0.0f));
            lit->Set("uAmbientSky", glm::vec3(0.8f));
            lit->Set("uAmbientGround", glm::vec3(0.5f));
            lit->Set("uShadowStrength", 0.0f);
        }
        lit->Set("uLightViewProj", f.lightViewProj);
        lit->Set("uShadowTexel", glm::vec2(1.0f / std::max(shadowSize, 1)));
        lit->Set("uNormalOffset", kShadowNormalOffset);
        lit->Set("uTexture", 0);
        lit->Set("uShadowMap", 1);
        lit->Set("uScreen", glm::vec2(sceneWidth, sceneHeight));
        lit->Set("uVignette", f.vignette);
        glActiveTexture(GL_TEXTURE1);
        // Something must sit on the shadow unit even with shadows off (samplers must match).
        if (shadowMap) glBindTexture(GL_TEXTURE_2D, shadowMap);
        glActiveTexture(GL_TEXTURE0);

        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glEnable(GL_CULL_FACE);
        glCullFace(GL_BACK);
        // The view flips z (see Camera::ViewMatrix), so outward faces arrive clockwise.
        glFrontFace(GL_CW);
        glDisable(GL_BLEND);
        glDepthMask(GL_TRUE);
        for (const DrawItem& it : opaque) DrawItemLit(it, f.shadows, stats);

        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glDepthMask(GL_FALSE);
        for (const DrawItem& it : transparent) DrawItemLit(it, f.shadows, stats);
        glDepthMask(GL_TRUE);
        glDisable(GL_CULL_FACE);
        glFrontFace(GL_CCW);
        glBindVertexArray(0);
    }

    void DrawItemLit(const DrawItem& it, bool shadows, RenderStats& stats) {
        GpuMesh* g = Upload(*it.mesh);
        if (!g) return;
        const Material& m = *it.renderer->sharedMaterial;
        glm::vec4 c = m.color();
        lit->Set("uModel", it.model);
        lit->Set("uNormalMatrix", glm::mat3(glm::transpose(glm::inverse(it.model))));
        lit->Set("uUvTransform", glm::vec4(m.mainTextureScale, m.mainTextureOffset));
        lit->Set("uColor", glm::vec4(ToLinear(glm::vec3(c), gamma), c.a));
        lit->Set("uEmission", ToLinear(glm::vec3(m.GetColor(Material::kEmissionColor)), gamma));
        lit->Set("uUnlit", m.unlit ? 1.0f : 0.0f);
        lit->Set("uSpecular", std::clamp(m.specular, 0.0f, 1.0f));
        // smoothness 0..1 -> exponent 4..256, even steps to the eye.
        lit->Set("uShininess", 4.0f * std::pow(64.0f, std::clamp(m.smoothness, 0.0f, 1.0f)));
        lit->Set("uShadowOn", shadows && it.renderer->receiveShadows ? 1.0f : 0.0f);
        glBindTexture(GL_TEXTURE_2D, Upload(m.mainTexture));
        glBindVertexArray(g->vao);
        glDrawElements(GL_TRIANGLES, g->indexCount, GL_UNSIGNED_INT, nullptr);
        stats.drawCalls += 1;
        stats.triangles += g->indexCount / 3;
    }

    // Streams one batch of sprite vertices (position xyz, uv, colour) and draws it.
    template <class Vertex>
    void DrawSprites(const std::vector<Vertex>& vertices, int positionSize, RenderStats& stats) {
        if (vertices.empty()) return;
        glBindVertexArray(spriteVao);
        glBindBuffer(GL_ARRAY_BUFFER, spriteVbo);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex)),
                     vertices.data(), GL_STREAM_DRAW);
        const GLsizei stride = sizeof(Vertex);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, positionSize, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(offsetof(Vertex, position)));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(offsetof(Vertex, uv)));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride,
                              reinterpret_cast<const void*>(offsetof(Vertex, colour)));
        glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices.size() / 3 * 3));
        stats.drawCalls += 1;
        stats.triangles += static_cast<int>(vertices.size() / 3);
    }

    void DrawWorldText(const DrawList& list, const glm::mat4& viewProj, RenderStats& stats) {
        if (list.worldText.empty()) return;
        sprite.Use();
        sprite.Set("uMatrix", viewProj);
        sprite.Set("uTexture", 0);
        sprite.Set("uAlphaOnly", 1.0f);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_FALSE);
        glDisable(GL_CULL_FACE);
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glActiveTexture(GL_TEXTURE0);
        for (const WorldTextBatch& b : list.worldText) {
            glBindTexture(GL_TEXTURE_2D, Upload(b.texture));
            DrawSprites(b.vertices, 3, stats);
        }
        glDepthMask(GL_TRUE);
        glBindVertexArray(0);
    }

    void DrawVignette(float strength, int w, int h) {
        if (!Ensure(vignette, gl_shaders::kVignetteVertex, gl_shaders::kVignetteFragment,
                    "vignette"))
            return;
        vignette.Use();
        vignette.Set("uScreen", glm::vec2(w, h));
        vignette.Set("uStrength", strength);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_ZERO, GL_SRC_COLOR, GL_ZERO, GL_ONE);
        glBindVertexArray(emptyVao);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glBindVertexArray(0);
    }

    void DrawOverlay(const DrawList& list, int w, int h, RenderStats& stats) {
        if (list.overlay.empty()) return;
        sprite.Use();
        // Pixels with the origin at the top left, y down.
        sprite.Set("uMatrix", glm::ortho(0.0f, static_cast<float>(w), static_cast<float>(h), 0.0f,
                                         -1.0f, 1.0f));
        sprite.Set("uTexture", 0);
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        glDisable(GL_CULL_FACE);
        glEnable(GL_BLEND);
        glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glActiveTexture(GL_TEXTURE0);
        for (const UiBatch& b : list.overlay) {
            if (b.clip) {
                const glm::vec4& c = *b.clip;
                int x = static_cast<int>(std::floor(c.x));
                int y = static_cast<int>(std::floor(c.y));
                int cw = std::max(0, static_cast<int>(std::ceil(c.x + c.z)) - x);
                int ch = std::max(0, static_cast<int>(std::ceil(c.y + c.w)) - y);
                glEnable(GL_SCISSOR_TEST);
                glScissor(x, h - (y + ch), cw, ch);  // GL counts rows from the bottom
            } else {
                glDisable(GL_SCISSOR_TEST);
            }
            sprite.Set("uAlphaOnly", b.alphaOnlyTexture ? 1.0f : 0.0f);
            glBindTexture(GL_TEXTURE_2D, Upload(b.texture));
            DrawSprites(b.vertices, 2, stats);
        }
        glDisable(GL_SCISSOR_TEST);
        glDepthMask(GL_TRUE);
        glBindVertexArray(0);
    }

    // The target a finished frame is read from: the resolved copy with multisampling.
    GLuint FrameFbo() const {
        return SceneIsFrame() ? sceneFbo : resolveFbo;
    }

    void Present(int w, int h) {
        if (Direct()) {
            // The frame is already in the window: a screenshot reads it before the swap.
            if (!pendingShot.empty()) {
                Texture shot;
                ReadPixels(0, w, h, shot);
                if (WritePng(pendingShot, shot.width, shot.height, shot.rgba.data()))
                    log::Info("Screenshot saved: " + pendingShot);
                pendingShot.clear();
            }
            haveFrame = false;
            window->Swap();
#ifndef __EMSCRIPTEN__
            frameFence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
#endif
            return;
        }
        if (samples > 0) {
            glBindFramebuffer(GL_READ_FRAMEBUFFER, sceneFbo);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFbo);
            glBlitFramebuffer(0, 0, sceneWidth, sceneHeight, 0, 0, w, h, GL_COLOR_BUFFER_BIT,
                              GL_NEAREST);
        }
        glBindFramebuffer(GL_READ_FRAMEBUFFER, FrameFbo());
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        haveFrame = true;
        window->Swap();
    }

    bool ReadFrame(Texture& out) {
        if (!haveFrame) return false;
        ReadPixels(FrameFbo(), targetWidth, targetHeight, out);
        return true;
    }

    void ReadPixels(GLuint fbo, int w, int h, Texture& out) {
        std::vector<std::uint8_t> rows(static_cast<std::size_t>(w) * h * 4);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
        glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        out.width = w;
        out.height = h;
        out.rgba.resize(rows.size());
        // GL hands rows bottom first; images go top first.
        const std::size_t stride = static_cast<std::size_t>(w) * 4;
        for (int y = 0; y < h; ++y)
            std::memcpy(&out.rgba[static_cast<std::size_t>(y) * stride],
                        &rows[static_cast<std::size_t>(h - 1 - y) * stride], stride);
        for (std::size_t i = 3; i < out.rgba.size(); i += 4) out.rgba[i] = 255;
        out.version += 1;
    }
};

// ---- GlRenderer -------------------------------------------------------------------------

GlRenderer::GlRenderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

GlRenderer::~GlRenderer() = default;

std::unique_ptr<GlRenderer> GlRenderer::Create(const WindowOptions& options) {
    WindowSettings settings;
    settings.title = options.title;
    settings.width = options.width;
    settings.height = options.height;
    settings.fullscreen = options.fullscreen;
    settings.vsync = options.vsync;
    settings.api = options.api;
    // A frame not kept may be drawn straight into the window, which then needs depth.
    settings.depthBits = options.keepFrame ? 0 : 24;
    auto window = Window::Open(settings);
    if (!window && settings.depthBits > 0) {
        settings.depthBits = 0;  // the scene keeps a target of its own instead
        window = Window::Open(settings);
    }
    if (!window) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->options = options;
    impl->es = window->isEs();
    impl->window = std::move(window);
    if (!impl->Setup()) {
        log::Error("Renderer set-up failed on " + impl->version);
        return nullptr;  // Impl's destructor closes the context and the window
    }
    auto renderer = std::unique_ptr<GlRenderer>(new GlRenderer(std::move(impl)));
    renderer->quality_ = renderer->impl_->quality;
    return renderer;
}

void GlRenderer::BeginFrame(Runtime& runtime) {
    impl_->ReadScreenSize(runtime);
}

void GlRenderer::Render(Runtime& runtime) {
    impl_->Render(runtime, stats_, shadowsEnabled_);
    quality_ = impl_->quality;  // automatic stepping may have moved it
    stats_.frames += 1;
}

void GlRenderer::SetQuality(Quality quality) {
    impl_->autoQuality = false;
    impl_->ApplyQuality(quality);
    quality_ = quality;
}

void GlRenderer::SetAutoQuality() {
    impl_->SetAuto();
    quality_ = impl_->quality;
}

bool GlRenderer::autoQuality() const {
    return impl_->autoQuality;
}

bool GlRenderer::softwareRasteriser() const {
    return IsSoftwareRasteriser(impl_->rendererName);
}

std::string GlRenderer::glRenderer() const {
    return impl_->rendererName;
}

bool GlRenderer::ReadFrame(Texture& out) {
    return impl_->ReadFrame(out);
}

int GlRenderer::programsLoaded() const {
    return impl_->programCache ? impl_->programCache->loaded() : 0;
}

int GlRenderer::programsStored() const {
    return impl_->programCache ? impl_->programCache->stored() : 0;
}

bool GlRenderer::drawsIntoWindow() const {
    return impl_->Direct();
}

bool GlRenderer::Screenshot(const std::string& path) {
    if (impl_->Direct()) {
        impl_->pendingShot = path;
        log::Info("Screenshot of the next frame to " + path);
        return true;
    }
    Texture frame;
    if (!ReadFrame(frame)) {
        log::Warning("No screenshot written to " + path + ": nothing drawn yet");
        return false;
    }
    if (!WritePng(path, frame.width, frame.height, frame.rgba.data())) return false;
    log::Info("Screenshot saved: " + path);
    return true;
}

void GlRenderer::SetFullscreen(bool on) {
    impl_->window->SetFullscreen(on);
}

bool GlRenderer::fullscreen() const {
    return impl_->window->fullscreen();
}

void GlRenderer::OnResize() {
    // The next frame reads the drawable size; the targets follow it there.
    int w = impl_->window->drawableWidth(), h = impl_->window->drawableHeight();
    if (w > 0 && h > 0 && (w != impl_->targetWidth || h != impl_->targetHeight))
        impl_->EnsureTargets(w, h);
}

void GlRenderer::SetWindowSize(int width, int height) {
    if (width <= 0 || height <= 0) return;
    impl_->window->SetSize(width, height);
    OnResize();
}

void GlRenderer::Finish() {
    glFinish();
}

Window* GlRenderer::window() const {
    return impl_->window.get();
}
std::string GlRenderer::glVersion() const {
    return impl_->version;
}
bool GlRenderer::isEs() const {
    return impl_->es;
}
int GlRenderer::msaaSamples() const {
    return impl_->samples;
}

}  // namespace platform
