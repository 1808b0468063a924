# Embeds a text file (a string table) into a library as a byte array.
#
#   torvik_embed_text(<target> INPUT <file> OUTPUT <generated .cpp> NAMESPACE <ns> NAME <symbol>)
#
# defines, in the generated .cpp added to <target>,
#   extern const unsigned char <ns>::<symbol>[];        // the bytes, then one 0
#   extern const std::size_t <ns>::<symbol>Size;        // the byte count without the 0
# The .cpp is regenerated at build time whenever the input file (or this script) changes.
# The same file runs as the generator script (cmake -P) with INPUT, OUTPUT, NAMESPACE, NAME.

if(CMAKE_SCRIPT_MODE_FILE)
  file(READ "${INPUT}" hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR byteCount "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  get_filename_component(inputName "${INPUT}" NAME)
  file(WRITE "${OUTPUT}.tmp"
    "// Generated from ${inputName} by cmake/EmbedStrings.cmake; do not edit.\n"
    "#include <cstddef>\n\n"
    "namespace ${NAMESPACE} {\n\n"
    "extern const unsigned char ${NAME}[] = {${bytes}0x00};\n"
    "extern const std::size_t ${NAME}Size = ${byteCount};\n\n"
    "}  // namespace ${NAMESPACE}\n")
  file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
  return()
endif()

set(TORVIK_EMBED_TEXT_SCRIPT "${CMAKE_CURRENT_LIST_FILE}" CACHE INTERNAL "")

function(torvik_embed_text target)
  cmake_parse_arguments(ARG "" "INPUT;OUTPUT;NAMESPACE;NAME" "" ${ARGN})
  add_custom_command(
    OUTPUT "${ARG_OUTPUT}"
    COMMAND "${CMAKE_COMMAND}" "-DINPUT=${ARG_INPUT}" "-DOUTPUT=${ARG_OUTPUT}"
            "-DNAMESPACE=${ARG_NAMESPACE}" "-DNAME=${ARG_NAME}" -P "${TORVIK_EMBED_TEXT_SCRIPT}"
    DEPENDS "${ARG_INPUT}" "${TORVIK_EMBED_TEXT_SCRIPT}"
    COMMENT "Embedding ${ARG_INPUT}"
    VERBATIM)
  target_sources(${target} PRIVATE "${ARG_OUTPUT}")
endfunction()
