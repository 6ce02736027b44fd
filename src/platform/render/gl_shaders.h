#pragma once
// Shader sources of the GL renderer, private to it. They are written in the subset that
// GLSL 3.30 core and GLSL ES 3.00 share; the renderer puts the #version line (and the ES
// precision defaults) in front at load time.
namespace platform::gl_shaders {

// Lit and shadowed surfaces. Colours come in linear; the result goes out sRGB-encoded.
//
// LIGHT_PER_VERTEX (the cheaper tiers): ambient, diffuse, the half vector and the shadow
// map position are worked out per vertex and interpolated; only the highlight, the shadow
// lookup and the texture stay per pixel. On the flat board and felt under a directional
// light that is the same picture; on the round pawns it is a shade smoother. A software
// rasteriser pays for every instruction of the fragment stage on every pixel.
inline constexpr const char* kLitVertex = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
uniform mat4 uModel;
uniform mat3 uNormalMatrix;
uniform mat4 uViewProj;
uniform vec4 uUvTransform;  // scale xy, offset zw
out vec3 vWorldPos;
out vec3 vNormal;
out vec2 vUv;
#ifdef LIGHT_PER_VERTEX
uniform vec3 uToLight;
uniform vec3 uCameraPos;
uniform vec3 uAmbientSky;
uniform vec3 uAmbientGround;
uniform mat4 uLightViewProj;
uniform float uNormalOffset;
out vec3 vAmbient;
out float vNdl;
out vec3 vHalf;
out vec4 vShadowClip;
#endif
void main() {
    vec4 world = uModel * vec4(aPosition, 1.0);
    vWorldPos = world.xyz;
    vNormal = uNormalMatrix * aNormal;
    vUv = aUv * uUvTransform.xy + uUvTransform.zw;
#ifdef LIGHT_PER_VERTEX
    vec3 n = normalize(vNormal);
    vNdl = max(dot(n, uToLight), 0.0);
    vAmbient = mix(uAmbientGround, uAmbientSky, n.y * 0.5 + 0.5);
    vHalf = normalize(uToLight + normalize(uCameraPos - world.xyz));
    vShadowClip = uLightViewProj * vec4(world.xyz + n * uNormalOffset * (1.5 - vNdl), 1.0);
#endif
    gl_Position = uViewProj * world;
}
)";

inline constexpr const char* kLitFragment = R"(
in vec3 vWorldPos;
in vec3 vNormal;
in vec2 vUv;
uniform sampler2D uTexture;
uniform highp sampler2DShadow uShadowMap;
uniform vec4 uColor;        // linear rgb, straight alpha
uniform vec3 uEmission;     // linear
uniform float uUnlit;
uniform vec3 uToLight;      // unit vector towards the light
uniform vec3 uLightColor;   // linear, times intensity
uniform vec3 uAmbientSky;
uniform vec3 uAmbientGround;
uniform vec3 uCameraPos;
uniform float uSpecular;
uniform float uShininess;
uniform mat4 uLightViewProj;
uniform float uShadowOn;
uniform float uShadowStrength;
uniform vec2 uShadowTexel;
uniform float uNormalOffset;
uniform float uExposure;
layout(location = 0) out vec4 fragColor;
#ifdef LIGHT_PER_VERTEX
in vec3 vAmbient;
in float vNdl;
in vec3 vHalf;
in vec4 vShadowClip;
// The vignette, multiplied in here rather than by a full-screen pass of its own.
uniform vec2 uScreen;
uniform float uVignette;
#endif

// Fraction of light that reaches this point. The tier picks SHADOW_TAPS when it builds the
// program: 9 is 3 x 3 taps, 2.5 texels apart, of the hardware's 2 x 2 filtered comparison,
// a soft edge about seven texels wide; 1 is that comparison alone, a crisp edge at a ninth
// of the cost; 0 leaves the shadow code out altogether.
#ifndef SHADOW_TAPS
#define SHADOW_TAPS 9
#endif
float Shadow(vec3 n, float ndl) {
#if SHADOW_TAPS == 0
    return 1.0;
#else
#ifdef LIGHT_PER_VERTEX
    vec4 clip = vShadowClip;
#else
    vec3 p = vWorldPos + n * uNormalOffset * (1.5 - ndl);
    vec4 clip = uLightViewProj * vec4(p, 1.0);
#endif
    vec3 s = clip.xyz / clip.w * 0.5 + 0.5;
    if (s.x <= 0.0 || s.x >= 1.0 || s.y <= 0.0 || s.y >= 1.0 || s.z >= 1.0) return 1.0;
#if SHADOW_TAPS == 1
    return texture(uShadowMap, s);
#else
    float sum = 0.0;
    for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j)
            sum += texture(uShadowMap, vec3(s.xy + vec2(float(i), float(j)) * uShadowTexel * 2.5, s.z));
    return sum / 9.0;
#endif
#endif
}

// FAST_GAMMA: a gamma of 2 (a square and a square root) in place of 2.2, for the tiers that
// trade exactness for speed: on a software rasteriser the two powers per pixel are a fifth
// of the frame; the picture is a shade lighter in the darks.
#ifdef FAST_GAMMA
vec3 Decode(vec3 c) { return c * c; }
vec3 Encode(vec3 c) { return sqrt(c); }
#else
vec3 Decode(vec3 c) { return pow(c, vec3(2.2)); }
vec3 Encode(vec3 c) { return pow(c, vec3(1.0 / 2.2)); }
#endif

void main() {
    vec4 tex = texture(uTexture, vUv);
    vec3 albedo = uColor.rgb * Decode(tex.rgb);
    float alpha = uColor.a * tex.a;
    vec3 colour;
    if (uUnlit > 0.5) {
        colour = albedo + uEmission;
    } else {
        vec3 n = normalize(vNormal);
#ifdef LIGHT_PER_VERTEX
        // Back faces are culled in every pass that draws lit surfaces.
        float ndl = vNdl;
        vec3 ambient = vAmbient;
        vec3 h = normalize(vHalf);
#else
        if (!gl_FrontFacing) n = -n;
        float ndl = max(dot(n, uToLight), 0.0);
        vec3 ambient = mix(uAmbientGround, uAmbientSky, n.y * 0.5 + 0.5);
        vec3 v = normalize(uCameraPos - vWorldPos);
        vec3 h = normalize(uToLight + v);
#endif
        float lit = 1.0;
#if SHADOW_TAPS > 0
        if (uShadowOn > 0.5 && ndl > 0.0) lit = Shadow(n, ndl);
#endif
        lit = 1.0 - uShadowStrength * (1.0 - lit);
        // Normalised Blinn-Phong keeps the highlight's energy as it tightens.
        float highlight = uSpecular * pow(max(dot(n, h), 0.0), uShininess) * (uShininess + 8.0) / 25.0;
        colour = albedo * (ambient + uLightColor * ndl * lit) + uLightColor * highlight * ndl * lit +
                 uEmission;
        // A soft shoulder instead of a hard clip keeps lit ivory from going flat white.
        colour *= uExposure;
        colour = colour / (1.0 + max(colour - vec3(0.8), vec3(0.0)));
    }
    colour = Encode(max(colour, vec3(0.0)));
#ifdef LIGHT_PER_VERTEX
    vec2 q = gl_FragCoord.xy / uScreen - 0.5;
    q.x *= mix(1.0, uScreen.x / uScreen.y, 0.5);
    colour *= 1.0 - uVignette * smoothstep(0.35, 1.1, length(q) * 1.6);
#endif
    fragColor = vec4(colour, alpha);
}
)";

// Depth only, for the shadow map.
inline constexpr const char* kDepthVertex = R"(
layout(location = 0) in vec3 aPosition;
uniform mat4 uMvp;
void main() { gl_Position = uMvp * vec4(aPosition, 1.0); }
)";

inline constexpr const char* kDepthFragment = R"(
layout(location = 0) out vec4 fragColor;
void main() { fragColor = vec4(1.0); }
)";

// Overlay triangles (pixels) and world text (world units): textured, vertex colour.
inline constexpr const char* kSpriteVertex = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColour;
uniform mat4 uMatrix;
out vec2 vUv;
out vec4 vColour;
void main() {
    vUv = aUv;
    vColour = aColour;
    gl_Position = uMatrix * vec4(aPosition, 1.0);
}
)";

inline constexpr const char* kSpriteFragment = R"(
in vec2 vUv;
in vec4 vColour;
uniform sampler2D uTexture;
uniform float uAlphaOnly;
layout(location = 0) out vec4 fragColor;
void main() {
    vec4 tex = texture(uTexture, vUv);
    // Alpha-only textures (the glyph atlas) hold coverage in their one channel.
    fragColor = uAlphaOnly > 0.5 ? vec4(vColour.rgb, vColour.a * tex.r) : vColour * tex;
}
)";

// A full-screen triangle that darkens the frame towards its corners (multiplied in).
inline constexpr const char* kVignetteVertex = R"(
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

inline constexpr const char* kVignetteFragment = R"(
uniform vec2 uScreen;
uniform float uStrength;
layout(location = 0) out vec4 fragColor;
void main() {
    vec2 q = gl_FragCoord.xy / uScreen - 0.5;
    q.x *= mix(1.0, uScreen.x / uScreen.y, 0.5);
    float d = length(q) * 1.6;
    float f = 1.0 - uStrength * smoothstep(0.35, 1.1, d);
    fragColor = vec4(f, f, f, 1.0);
}
)";

}  // namespace platform::gl_shaders
