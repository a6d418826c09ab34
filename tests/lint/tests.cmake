# Checks over the source text.

# The include graph of the tray's core: no circle, no arrow back up to a higher layer but the
# redraws the script allows (docs/architecture.md).
find_package(Python3 REQUIRED COMPONENTS Interpreter)
add_test(NAME include_layers
         COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/tools/include_layers.py --check)
set_tests_properties(include_layers PROPERTIES LABELS lint TIMEOUT 60)
