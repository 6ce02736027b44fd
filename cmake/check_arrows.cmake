# Run by the test "FolderArrows": the arrows the design forbids do not compile, an allowed one
# does. Each case preprocesses one #include against a folder library's include view, exactly
# as that library's own sources are compiled.
#   cmake -DCXX=... -DVIEWS=... -DSYSTEM_INCLUDES=... -DWORK=... -P check_arrows.cmake
set(flags "")
foreach(dir ${SYSTEM_INCLUDES})
  list(APPEND flags -isystem ${dir})
endforeach()
file(MAKE_DIRECTORY ${WORK})

# `folder` is a folder library, or platform-ROOM for a room inside platform/.
function(check folder header expect)
  string(REPLACE "-" "/" where ${folder})
  set(source ${WORK}/${folder}_arrow.cpp)
  file(WRITE ${source} "#include \"${header}\"\n")
  execute_process(COMMAND ${CXX} -std=c++20 -E ${flags} -I ${VIEWS}/${folder} ${source}
                  RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE error)
  if(expect STREQUAL "fails" AND result EQUAL 0)
    message(FATAL_ERROR "src/${where} can include ${header}, which the design forbids")
  elseif(expect STREQUAL "fails" AND NOT error MATCHES "No such file")
    message(FATAL_ERROR "src/${where} including ${header} failed for another reason:\n${error}")
  elseif(expect STREQUAL "compiles" AND NOT result EQUAL 0)
    message(FATAL_ERROR "src/${where} cannot include ${header}:\n${error}")
  endif()
endfunction()

check(platform core/globals.h fails)        # platform includes no game folder
check(battle modes/classic.h fails)          # the battle does not build on the solo modes
check(services scenes/game_scenes.h fails)   # services do not build scenes
check(battle core/globals.h compiles)        # what battle declares it can include
check(progress core/globals.h fails)        # what is remembered stands on the platform alone
check(progress frontend/menu.h fails)
check(frontend scenes/modes.h fails)        # the front end does not build on the scenes...
check(frontend battle/battle.h fails)       # ...nor on the battle: what a button starts is bound
check(battle frontend/menu.h fails)         # the game folders read progress, not the front end
check(modes frontend/menu.h fails)
check(quest frontend/menu.h fails)
check(frontend progress/settings.h compiles)
check(platform-runtime platform/render/renderer.h fails)   # the runtime is below what draws,
check(platform-runtime platform/audio/audio_source.h fails)  # sounds,
check(platform-runtime platform/physics/physics.h fails)     # simulates
check(platform-runtime platform/ui/canvas.h fails)           # and lays out
check(platform-audio platform/runtime/runtime.h fails)       # sound knows no scene
check(platform-input platform/window/window.h fails)       # the window feeds the input
check(platform-net platform/store.h fails)                   # the transport is handed the stored relay
check(platform-render platform/runtime/draw_list.h compiles)
check(net-peer_game_controller net/peer_player.h fails)  # the match's controller is below the
check(net-peer_game_controller net/lobby.h fails)        # player objects and the lobby, which bind its hooks
check(net-peer_game_controller net/peer_host_rules.h fails)   # nor the rules of each role,
check(net-peer_game_controller net/peer_client_rules.h fails) # which implement its Rules
check(net-peer_game_controller net/peer_pawn.h compiles)
check(net-peer_pawn net/peer_game_controller.h fails)     # the pawns report to the match by hooks
check(net-relay_matchmaker net/lobby.h fails)           # a matchmaker is handed to the lobby
check(net-relay_matchmaker net/lobby_matchmaker.h compiles)
