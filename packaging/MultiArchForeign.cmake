# SPDX-License-Identifier: MIT
# Run by CPack after it built the packages (CPACK_POST_BUILD_SCRIPTS): marks
# each "Multi-Arch: foreign", as debian/control does, since CPack of CMake
# 3.25 writes no such field. Both packages hold programs whose interface is
# their command line and files, the same whatever their architecture, so a
# package of another architecture may depend on them.
find_program(DPKG_DEB dpkg-deb REQUIRED)
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  set(work "${package}.multiarch")
  file(REMOVE_RECURSE "${work}")
  execute_process(COMMAND "${DPKG_DEB}" --raw-extract "${package}" "${work}" COMMAND_ERROR_IS_FATAL ANY)
  file(READ "${work}/DEBIAN/control" control)
  if(NOT control MATCHES "\nMulti-Arch:")
    string(REGEX REPLACE "\nDescription:" "\nMulti-Arch: foreign\nDescription:" control "${control}")
    file(WRITE "${work}/DEBIAN/control" "${control}")
  endif()
  execute_process(COMMAND "${DPKG_DEB}" --root-owner-group --build "${work}" "${package}" OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${work}")
endforeach()
