# package.cmake -- lays out the console's game folder and zips it; run by the console_package target
set(dir ${WORK}/tilerun)
file(REMOVE_RECURSE ${WORK})
# data/packs/ is empty: a pack is copied there from a computer as its folder (see the README).
file(MAKE_DIRECTORY ${dir}/data/user ${dir}/data/levels ${dir}/data/packs)

file(COPY ${SOURCE}/tilerun.gpe ${SOURCE}/controls.txt DESTINATION ${dir})
# The game's own licence files, as the font's licence goes with the font.
file(COPY ${ROOT}/LICENSE ${ROOT}/LICENSES.md DESTINATION ${dir})
file(COPY_FILE ${ICON} ${dir}/tilerun.png)
# The debugging information stays in the build folder; the console gets the bare programs.
foreach(program ${GAME} ${EDITOR})
  get_filename_component(name ${program} NAME)
  execute_process(COMMAND ${STRIP} -o ${dir}/${name} ${program} COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# The shipped levels as built, not the build's game folder, which the editor may have changed.
file(COPY ${LEVELS}/ DESTINATION ${dir}/data/levels FILES_MATCHING PATTERN "*.png" PATTERN "level-list")
file(COPY ${ASSETS}/font ${ASSETS}/music ${ASSETS}/sounds ${ASSETS}/images DESTINATION ${dir}/data)

file(REMOVE ${OUT})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${OUT} --format=zip tilerun
  WORKING_DIRECTORY ${WORK} COMMAND_ERROR_IS_FATAL ANY)
