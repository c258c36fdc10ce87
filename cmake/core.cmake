# core.cmake -- the game's code as the library tilerun_core; the game, its tools, tests and fuzz targets link it
set(TILERUN_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)
find_package(PkgConfig REQUIRED)
pkg_check_modules(SDL REQUIRED IMPORTED_TARGET sdl SDL_image SDL_ttf SDL_mixer)
# PNG images are decoded with libpng itself, under its limits, after zlib has measured their image data.
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng zlib)
file(GLOB GAME_SOURCES CONFIGURE_DEPENDS ${TILERUN_ROOT}/shell/*.cpp ${TILERUN_ROOT}/level/*.cpp
     ${TILERUN_ROOT}/records/*.cpp ${TILERUN_ROOT}/play/*.cpp ${TILERUN_ROOT}/runs/*.cpp)
add_library(tilerun_core STATIC ${GAME_SOURCES})
target_include_directories(tilerun_core PUBLIC ${TILERUN_ROOT}/shell ${TILERUN_ROOT}/level ${TILERUN_ROOT}/records
                           ${TILERUN_ROOT}/play ${TILERUN_ROOT}/runs)
target_link_libraries(tilerun_core PUBLIC PkgConfig::SDL PkgConfig::PNG)
# The console build names the console's buttons on its screens until a press says otherwise.
if(CMAKE_CROSSCOMPILING)
  target_compile_definitions(tilerun_core PUBLIC TILERUN_CONSOLE)
endif()
