# Shared build settings and the helpers that every package folder uses.

add_library(quarvel_warnings INTERFACE)
target_compile_options(quarvel_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align
  -Woverloaded-virtual -Wimplicit-fallthrough)
# g++ 12 reports -Wrestrict inside libstdc++'s own string appends at -O2 and
# above (a known false positive of that release); our code has no restrict use.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(quarvel_warnings INTERFACE -Wno-restrict)
endif()
# The presets turn warnings into errors so that the tree stays warning-free;
# a plain configure (a packager's newer compiler) only reports them.
if(QUARVEL_WARNINGS_AS_ERRORS)
  target_compile_options(quarvel_warnings INTERFACE -Werror)
endif()

# quarvel_package(<name> SOURCES <files...> [DEPS <targets...>])
# Builds the static library quarvel_<name> from one package folder.
function(quarvel_package name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(quarvel_${name} STATIC ${ARG_SOURCES})
  target_include_directories(quarvel_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  # fmt header-only: Debian ships fmt as a shared library only, which would
  # keep the binary from linking statically.
  target_link_libraries(quarvel_${name} PUBLIC fmt::fmt-header-only ${ARG_DEPS}
                        PRIVATE quarvel_warnings)
endfunction()

# quarvel_tests(<name> SOURCES <files...> [DEPS <targets...>] [LABELS <labels...>])
# Builds the GoogleTest binary <name>_test and registers its cases with CTest.
function(quarvel_tests name)
  if(NOT QUARVEL_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;LABELS" ${ARGN})
  # A named test source that does not exist would drop its tests silently.
  foreach(source IN LISTS ARG_SOURCES)
    if(NOT IS_ABSOLUTE "${source}" AND NOT EXISTS "${CMAKE_CURRENT_SOURCE_DIR}/${source}")
      message(FATAL_ERROR "${name}_test: missing test source ${source}")
    endif()
  endforeach()
  add_executable(${name}_test ${ARG_SOURCES})
  target_include_directories(${name}_test PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name}_test PRIVATE ${ARG_DEPS} GTest::gmock GTest::gtest_main
                        quarvel_warnings)
  target_compile_definitions(${name}_test PRIVATE
    QUARVEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  set(properties TIMEOUT 120)
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  gtest_discover_tests(${name}_test DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()
