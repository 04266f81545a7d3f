# Shared functions for module libraries, their tests and benchmarks.

set(QZ_WARNINGS -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Werror=switch)

function(qz_target_options target)
  target_compile_options(${target} PRIVATE ${QZ_WARNINGS} -ffp-contract=off)
  # Sanitizer builds make GCC 12 report false overflows and mismatches in
  # inlined library code; warnings are enforced in the plain build.
  if(QZ_WERROR AND NOT QZ_SANITIZE)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

function(qz_apply_sanitizers)
  if(QZ_SANITIZE)
    list(JOIN QZ_SANITIZE "," san)
    add_compile_options(-fsanitize=${san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${san})
  endif()
endfunction()

# qz_add_module(<name> SOURCES <files...> [DEPS <targets...>] [PRIVATE_DEPS <targets...>])
# Declares the static library qz_<name>; its headers are included as
# "<module-folder>/<path>.hpp" relative to src/.
function(qz_add_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(qz_${name} STATIC ${ARG_SOURCES})
  target_include_directories(qz_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(qz_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  qz_target_options(qz_${name})
endfunction()

# qz_add_tests(<name> SOURCES <files...> [DEPS <targets...>]
#              [LABELS <labels...>] [ENVIRONMENT <VAR=value...>]
#              [RESOURCE_LOCK <name>] [COST <seconds>])
# Declares the GoogleTest executable qz_<name>_tests and registers its tests
# with CTest. Tests of thread hand-overs go into an executable of their own
# labelled "tsan", which CI also runs under ThreadSanitizer. Tests that share
# something outside the process name a RESOURCE_LOCK, so CTest never runs two
# of them at once. An executable of long tests gives their rough seconds as
# COST, so that a fresh run (with no recorded times) starts them first.
function(qz_add_tests name)
  cmake_parse_arguments(ARG "" "RESOURCE_LOCK;COST" "SOURCES;DEPS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(qz_${name}_tests ${ARG_SOURCES})
  target_link_libraries(qz_${name}_tests PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  qz_target_options(qz_${name}_tests)
  set(properties)
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  # The ThreadSanitizer pass builds only the executables it runs.
  if("tsan" IN_LIST ARG_LABELS)
    set_property(GLOBAL APPEND PROPERTY QZ_TSAN_TEST_TARGETS qz_${name}_tests)
  endif()
  if(ARG_ENVIRONMENT)
    list(APPEND properties ENVIRONMENT "${ARG_ENVIRONMENT}")
  endif()
  if(ARG_RESOURCE_LOCK)
    list(APPEND properties RESOURCE_LOCK "${ARG_RESOURCE_LOCK}")
  endif()
  if(ARG_COST)
    list(APPEND properties COST "${ARG_COST}")
  endif()
  if(properties)
    gtest_discover_tests(qz_${name}_tests
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
      DISCOVERY_TIMEOUT 60
      PROPERTIES ${properties})
  else()
    gtest_discover_tests(qz_${name}_tests
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
      DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

# qz_add_bench(<name> SOURCES <files...> [DEPS <targets...>])
function(qz_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(qz_bench_${name} ${ARG_SOURCES})
  target_link_libraries(qz_bench_${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  qz_target_options(qz_bench_${name})
endfunction()
