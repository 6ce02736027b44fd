# Run by CPack after the components are installed into its staging folders, before they are
# packed: moves the game's program from usr/bin to usr/games, where Debian has games.
file(GLOB programs "${CPACK_TEMPORARY_DIRECTORY}/*/usr/bin/pawnflick")
foreach(program ${programs})
  get_filename_component(bin "${program}" DIRECTORY)
  file(MAKE_DIRECTORY "${bin}/../games")
  file(RENAME "${program}" "${bin}/../games/pawnflick")
  file(GLOB left "${bin}/*")
  if(NOT left)
    file(REMOVE_RECURSE "${bin}")
  endif()
endforeach()
