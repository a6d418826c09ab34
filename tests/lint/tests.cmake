# Checks over the source text.

# The include graph of the programs' sources: no circle, no arrow back up to a higher layer of
# the tray but the redraws the script allows, no include across a program's wall
# (docs/architecture.md).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME include_layers
         COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/include_layers.py --check)
set_tests_properties(include_layers PROPERTIES LABELS lint TIMEOUT 60)
# And the check itself refuses an include across a program's wall.
add_test(NAME include_layers_walls
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/include_layers_walls.sh ${Python3_EXECUTABLE}
                 ${PROJECT_SOURCE_DIR}/tools/include_layers.py)
set_tests_properties(include_layers_walls PROPERTIES LABELS lint TIMEOUT 60)

# The page's scripts and the page tests under ESLint (eslint.config.mjs), from node_modules.
find_program(NODE node)
if(NODE AND EXISTS ${PROJECT_SOURCE_DIR}/node_modules/eslint)
  add_test(NAME eslint
           COMMAND ${NODE} ${PROJECT_SOURCE_DIR}/node_modules/eslint/bin/eslint.js
                   ui/*.js tests/ui/**/*.mjs
           WORKING_DIRECTORY ${PROJECT_SOURCE_DIR})
  set_tests_properties(eslint PROPERTIES LABELS lint TIMEOUT 120)
else()
  message(STATUS "The eslint test needs node and npm ci")
endif()

# The committed icons are what icons/draw_icons.py draws, so the script stays their one source.
# Drawing them all in Python takes about 40 s of one core, several times that beside the rest of
# the suite on a busy machine.
add_test(NAME icons_drawn COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/icons/draw_icons.py --check)
set_tests_properties(icons_drawn PROPERTIES LABELS lint TIMEOUT 300)
