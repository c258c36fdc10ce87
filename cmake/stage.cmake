# stage.cmake -- fills build/game/data with the assets; never touches data/user
file(MAKE_DIRECTORY ${GAME_DIR}/data/user)

# The font comes from Debian's fonts-dejavu-core, with its licence beside it.
execute_process(COMMAND dpkg -L fonts-dejavu-core OUTPUT_VARIABLE DEJAVU_FILES)
string(REGEX MATCH "[^\n]*/DejaVuSans\\.ttf" FONT_TTF "${DEJAVU_FILES}")
string(REGEX MATCH "[^\n]*/fonts-dejavu-core/copyright" FONT_LICENCE "${DEJAVU_FILES}")
if(NOT FONT_TTF)
  message(FATAL_ERROR "DejaVuSans.ttf not found: install fonts-dejavu-core")
endif()

set(SOUND_PAIRS)
foreach(sound jump pickup death flip shield boost finish)
  list(APPEND SOUND_PAIRS "${CMAKE_SOURCE_DIR}/data/sounds/${sound}.wav=sounds/${sound}.wav")
endforeach()

set(STAGED)
foreach(pair "${FONT_TTF}=font/font.ttf" "${FONT_LICENCE}=font/LICENSE"
             "${CMAKE_SOURCE_DIR}/data/music/music.ogg=music/music.ogg"
             "${CMAKE_SOURCE_DIR}/data/music/vesmo.wav=music/vesmo.wav"
             "${CMAKE_SOURCE_DIR}/data/images/rederezevo.png=images/rederezevo.png" ${SOUND_PAIRS})
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 src)
  list(GET pair 1 dst)
  add_custom_command(OUTPUT ${GAME_DIR}/data/${dst}
    COMMAND ${CMAKE_COMMAND} -E copy ${src} ${GAME_DIR}/data/${dst}
    DEPENDS ${src})
  list(APPEND STAGED ${GAME_DIR}/data/${dst})
endforeach()
add_custom_target(stage_assets ALL DEPENDS ${STAGED})
