# Embeds files into the program at build time: each becomes `extern const std::string_view embedded::NAME`.
set(SHOW_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/embed_file.cmake")

function(show_embed target)
  cmake_parse_arguments(ARG "" "" "FILES" ${ARGN})
  foreach(pair IN LISTS ARG_FILES)
    string(REPLACE "=" ";" parts "${pair}")
    list(GET parts 0 name)
    list(GET parts 1 input)
    get_filename_component(input "${input}" ABSOLUTE)
    set(output "${CMAKE_CURRENT_BINARY_DIR}/embedded/${name}.cpp")
    add_custom_command(OUTPUT "${output}"
      COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DNAME=${name} -P "${SHOW_EMBED_SCRIPT}"
      DEPENDS "${input}" "${SHOW_EMBED_SCRIPT}"
      COMMENT "Embedding ${name}")
    target_sources(${target} PRIVATE "${output}")
  endforeach()
endfunction()
