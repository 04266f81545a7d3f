# Runs the packer again and compares what it writes with the build's packs,
# digest table and test fixtures: the output must be the same byte for byte.
#   cmake -DPACKER=... -DSOURCE=<gm.sf2> -DPACK_DIR=... -DPACK_TABLE=...
#         -DFIXTURE_DIR=... -DOUT=<scratch folder> -P repeat_check.cmake
file(REMOVE_RECURSE "${OUT}")

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "failed (${rc}): ${ARGN}")
  endif()
endfunction()

function(same first second)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${first}" "${second}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${first} differs from ${second}")
  endif()
endfunction()

run("${PACKER}" packs "${SOURCE}" "${OUT}/packs" "${OUT}/sound_pack_table.inc")
foreach(name bass.vsf2 drums.vsf2 guitar.vsf2)
  same("${OUT}/packs/${name}" "${PACK_DIR}/${name}")
endforeach()
same("${OUT}/sound_pack_table.inc" "${PACK_TABLE}")

run("${PACKER}" fixtures "${OUT}/fixtures")
file(GLOB fixtures RELATIVE "${FIXTURE_DIR}" "${FIXTURE_DIR}/*")
list(LENGTH fixtures count)
if(count LESS 10)
  message(FATAL_ERROR "only ${count} fixtures in ${FIXTURE_DIR}")
endif()
foreach(name IN LISTS fixtures)
  same("${OUT}/fixtures/${name}" "${FIXTURE_DIR}/${name}")
endforeach()
