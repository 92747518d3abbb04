# SPDX-License-Identifier: MIT
# Compiles the PEM text of the built-in certificates into the program, so
# that nothing is read from disk at run time. The generated source holds one
# raw string literal per file, in file-name order (the files are numbered).
function(vellum_embed_certificates output)
  file(GLOB pems CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/resources/certificates/*.pem")
  list(SORT pems)
  set(entries "")
  foreach(pem IN LISTS pems)
    file(READ "${pem}" text)
    get_filename_component(name "${pem}" NAME)
    string(APPEND entries "    // ${name}\n    R\"vellum_pem(${text})vellum_pem\",\n")
  endforeach()
  configure_file("${PROJECT_SOURCE_DIR}/cmake/EmbeddedCertificates.cpp.in" "${output}" @ONLY)
endfunction()
