# SPDX-License-Identifier: MIT
# VELLUM_VERSION: the version the programs print and the packages carry.
# A release is a commit tagged v<PROJECT_VERSION> with a clean tree, and
# carries PROJECT_VERSION alone. Any other build is a snapshot after it,
# named from git describe so that two packages built from different commits
# never share a version, and a later commit sorts later:
#   0.1.0+git42.g4d05500        42 commits after the tag (or since the start)
#   0.1.0+git42.g4d05500.dirty  the same with uncommitted changes
# Outside a git checkout (a source tarball) the version is PROJECT_VERSION.
# Worked out when CMake configures; reconfigure to bring it up to date.
set(VELLUM_VERSION "${PROJECT_VERSION}")
find_package(Git QUIET)
if(GIT_FOUND AND EXISTS "${PROJECT_SOURCE_DIR}/.git")
  execute_process(
    COMMAND "${GIT_EXECUTABLE}" describe --tags --match "v${PROJECT_VERSION}" --long --dirty --abbrev=7
    WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
    OUTPUT_VARIABLE described OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE describeFailed)
  if(describeFailed)
    # No release tag yet: count every commit, and name the last one.
    execute_process(
      COMMAND "${GIT_EXECUTABLE}" rev-list --count HEAD
      WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
      OUTPUT_VARIABLE commits OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE countFailed)
    execute_process(
      COMMAND "${GIT_EXECUTABLE}" describe --always --dirty --abbrev=7
      WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
      OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE commitFailed)
    if(NOT countFailed AND NOT commitFailed)
      set(described "v${PROJECT_VERSION}-${commits}-g${commit}")
    endif()
  endif()
  # v0.1.0-42-g4d05500[-dirty]
  if(described MATCHES "^v[^-]+-([0-9]+)-(g[0-9a-f]+)(-dirty)?$")
    if(NOT CMAKE_MATCH_1 STREQUAL "0" OR CMAKE_MATCH_3)
      set(VELLUM_VERSION "${PROJECT_VERSION}+git${CMAKE_MATCH_1}.${CMAKE_MATCH_2}")
      if(CMAKE_MATCH_3)
        string(APPEND VELLUM_VERSION ".dirty")
      endif()
    endif()
  endif()
endif()
message(STATUS "Vellum version: ${VELLUM_VERSION}")
