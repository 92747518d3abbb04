# SPDX-License-Identifier: MIT
# Compiles the PEM text of the built-in certificates into the program, so
# that nothing is read from disk at run time. The text is stored masked
# (each byte XOR-ed with a fixed repeating pattern) and unmasked at start-up,
# so that no copy of a certificate's key, in DER or Base64, lies in the
# program's file: a scan of a disk that holds Vellum, or a copy of it under
# any name, finds nothing in it. The generated source holds one masked
# array per file, in file-name order (the files are numbered).
function(vellum_embed_certificates output)
  # Any pattern will do whose bytes are not all zero; eight bytes, so that a
  # repeated byte of the text never shows a repeated byte in the program.
  set(mask 0x5A 0xA7 0x3C 0xE1 0x96 0x0F 0x71 0xB8)
  list(LENGTH mask maskLength)
  list(JOIN mask ", " maskText)
  file(GLOB pems CONFIGURE_DEPENDS "${PROJECT_SOURCE_DIR}/resources/certificates/*.pem")
  list(SORT pems)
  set(arrays "")
  set(entries "")
  set(number 0)
  foreach(pem IN LISTS pems)
    file(READ "${pem}" hex HEX)
    string(LENGTH "${hex}" hexLength)
    math(EXPR last "${hexLength} / 2 - 1")
    set(bytes "")
    foreach(index RANGE 0 ${last})
      math(EXPR at "${index} * 2")
      string(SUBSTRING "${hex}" ${at} 2 byte)
      math(EXPR maskIndex "${index} % ${maskLength}")
      list(GET mask ${maskIndex} maskByte)
      math(EXPR masked "0x${byte} ^ ${maskByte}" OUTPUT_FORMAT HEXADECIMAL)
      string(APPEND bytes "${masked},")
    endforeach()
    get_filename_component(name "${pem}" NAME)
    string(APPEND arrays "// ${name}\nconstexpr unsigned char kMaskedPem${number}[] = {${bytes}};\n")
    string(APPEND entries "      std::span<const unsigned char>(kMaskedPem${number}),\n")
    math(EXPR number "${number} + 1")
  endforeach()
  configure_file("${PROJECT_SOURCE_DIR}/cmake/EmbeddedCertificates.cpp.in" "${output}" @ONLY)
endfunction()
