# The browser build's libraries: emscripten's own GL ES 3 (WebGL 2), OpenAL (Web Audio) and
# file system, and what scripts/web built with emcc from Debian's source packages into
# PAWNFLICK_WEB_DEPS. The targets carry the desktop build's names, so src/ links the same
# way on both.
if(NOT PAWNFLICK_WEB_DEPS)
  message(FATAL_ERROR "The web build needs PAWNFLICK_WEB_DEPS (scripts/web sets it)")
endif()
set(web_lib ${PAWNFLICK_WEB_DEPS}/lib)
set(web_include ${PAWNFLICK_WEB_DEPS}/include)

set(BULLET_INCLUDE_DIRS ${web_include}/bullet)
set(BULLET_LIBRARIES ${web_lib}/libBulletDynamics.a ${web_lib}/libBulletCollision.a
                     ${web_lib}/libLinearMath.a)

function(pawnflick_web_library name)
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  target_include_directories(${name} SYSTEM INTERFACE ${ARGN})
endfunction()
pawnflick_web_library(glm::glm ${web_include})
pawnflick_web_library(PkgConfig::STB ${web_include}/stb)
pawnflick_web_library(SQLite::SQLite3 ${web_include})
target_link_libraries(SQLite::SQLite3 INTERFACE ${web_lib}/libsqlite3.a)
pawnflick_web_library(pugixml::pugixml ${web_include})
target_link_libraries(pugixml::pugixml INTERFACE ${web_lib}/libpugixml.a)
pawnflick_web_library(OpenAL::OpenAL)
target_link_libraries(OpenAL::OpenAL INTERFACE -lopenal)
# Nothing to link: the window is the page's canvas (html5.h), GL is emscripten's, a page has
# no UDP for the networked match, and the game runs on the page's one thread.
pawnflick_web_library(SDL2::SDL2)
pawnflick_web_library(PkgConfig::EPOXY)
pawnflick_web_library(PkgConfig::ENET)
pawnflick_web_library(Threads::Threads)

set(PAWNFLICK_TESTS OFF CACHE BOOL "" FORCE)
set(PAWNFLICK_BENCH OFF CACHE BOOL "" FORCE)

# Its compiler takes the C++ library's std::experimental coroutines with a deprecation note.
add_compile_options(-Wno-deprecated-experimental-coroutine)
# What its C++ library lacks of C++20 (std::bit_cast, floating-point from_chars), supplied.
add_compile_options("SHELL:-include ${CMAKE_SOURCE_DIR}/src/platform/web/std_compat.h")
