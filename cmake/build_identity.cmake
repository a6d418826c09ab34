# Writes OUTPUT, the C++ source of window_link::build_identity(): the version, and the commit of
# the source when it is a git checkout ("0.8.0+1a2b3c4d5e6f", "-dirty" with changes not yet
# committed). Run at every build; the file is rewritten only when the identity changes.
# Usage: cmake -DSOURCE_DIR=... -DVERSION=... -DOUTPUT=... -P build_identity.cmake
set(identity "${VERSION}")
find_program(GIT git)
if(GIT)
  # Reading the state takes no lock a git command run meanwhile would meet.
  set(ENV{GIT_OPTIONAL_LOCKS} 0)
  execute_process(COMMAND "${GIT}" -C "${SOURCE_DIR}" describe --always --dirty --abbrev=12
                          --exclude=*
                  OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE failed ERROR_QUIET)
  if(NOT failed AND commit)
    set(identity "${VERSION}+${commit}")
  endif()
endif()
set(text "// Made by cmake/build_identity.cmake at build time.\n#include \"window_link/build_identity.h\"\n\nnamespace tw::window_link {\n\nconst char* build_identity() { return \"${identity}\"; }\n\n}  // namespace tw::window_link\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" previous)
endif()
if(NOT "${previous}" STREQUAL "${text}")
  file(WRITE "${OUTPUT}" "${text}")
endif()
