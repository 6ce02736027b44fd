#pragma once
// The GL entry points: libepoxy on the desktop (it finds desktop GL or ES at run time), the
// browser's WebGL 2 through emscripten's ES 3.0 headers on the web. Renderer sources include
// this instead of either, so they compile for both.
#ifdef __EMSCRIPTEN__
#include <GLES3/gl3.h>
#else
#include <epoxy/gl.h>
#endif
