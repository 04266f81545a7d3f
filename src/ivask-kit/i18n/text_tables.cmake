# qz_text_tables(<out.cpp> NAMESPACE <ns> FUNCTION <name> GROUPS <group>...)
# Joins data/text/<language>/<group>.txt of the given groups into one C++
# source that defines `const qz::ivask::TextTables& <ns>::<name>()`.
find_program(QZ_TEXT_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
set(QZ_TEXT_JOINER ${CMAKE_CURRENT_LIST_DIR}/join_text_tables.py)
set(QZ_TEXT_LANGUAGES en zh-CN zh-Hant ja ko de fr es pt ru)

function(qz_text_tables out)
  cmake_parse_arguments(ARG "" "NAMESPACE;FUNCTION" "GROUPS" ${ARGN})
  set(text_dir ${PROJECT_SOURCE_DIR}/data/text)
  set(inputs)
  foreach(language IN LISTS QZ_TEXT_LANGUAGES)
    foreach(group IN LISTS ARG_GROUPS)
      list(APPEND inputs ${text_dir}/${language}/${group}.txt)
    endforeach()
  endforeach()
  add_custom_command(OUTPUT ${out}
    COMMAND ${QZ_TEXT_PYTHON} ${QZ_TEXT_JOINER} ${out} ${ARG_NAMESPACE} ${ARG_FUNCTION} ${text_dir} ${ARG_GROUPS}
    DEPENDS ${QZ_TEXT_JOINER} ${inputs}
    COMMENT "Joining text tables ${ARG_GROUPS}"
    VERBATIM)
endfunction()
