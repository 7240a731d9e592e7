# velloran_embed_page(<target> FUNCTION <name> DIR <folder> FILES <file>...): compresses the
# page files with brotli at build time and adds a source defining
# `std::span<const PageAsset> <name>()` to <target>, each file served as "/<file>".
find_program(VELLORAN_BROTLI brotli REQUIRED)

function(velloran_embed_page target)
  cmake_parse_arguments(ARG "" "FUNCTION;DIR" "FILES" ${ARGN})
  set(out_dir ${CMAKE_CURRENT_BINARY_DIR}/${ARG_FUNCTION})
  file(MAKE_DIRECTORY ${out_dir})
  set(pairs "")
  set(compressed "")
  foreach(name ${ARG_FILES})
    set(src ${ARG_DIR}/${name})
    set(br ${out_dir}/${name}.br)
    add_custom_command(OUTPUT ${br}
      COMMAND ${VELLORAN_BROTLI} --best --force --output=${br} ${src}
      DEPENDS ${src}
      COMMENT "Compressing ${name}"
      VERBATIM)
    list(APPEND compressed ${br})
    list(APPEND pairs "/${name}=${br}")
  endforeach()
  set(cpp ${out_dir}/${ARG_FUNCTION}.cpp)
  list(JOIN pairs "|" pairs_arg)
  add_custom_command(OUTPUT ${cpp}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${cpp} -DFUNCTION=${ARG_FUNCTION} "-DFILES=${pairs_arg}"
            -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/embed_page.cmake
    DEPENDS ${compressed} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/embed_page.cmake
    COMMENT "Embedding ${ARG_FUNCTION}"
    VERBATIM)
  target_sources(${target} PRIVATE ${cpp})
endfunction()
