# Writes the build-information source file (cmake -P, at every build).
#   SOURCE_DIR      the checkout
#   TEMPLATE        cmake/buildinfo.cpp.in
#   OUTPUT          the source file to write
#   VERSION         a version given by hand (empty: from git)
#   DEFAULT_VERSION the version when git knows no tag
# The version is the nearest git tag ("v0.2.0", or "v0.2.0-3-g1a2b3c4d" on a
# later commit), the date is the commit's time (or SOURCE_DATE_EPOCH), so two
# builds of one commit are the same. The file is only rewritten when its
# text changes: a build of the same commit recompiles nothing.
find_package(Git QUIET)

set(BUILD_VERSION "${VERSION}")
set(BUILD_COMMIT "unknown")
set(commit_epoch "")
if(GIT_FOUND)
  if(BUILD_VERSION STREQUAL "")
    execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" describe --tags
                    OUTPUT_VARIABLE tag RESULT_VARIABLE tag_failed
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(NOT tag_failed AND NOT tag STREQUAL "")
      set(BUILD_VERSION "${tag}")
    endif()
  endif()
  execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" log -1 --format=%H%n%ct
                  OUTPUT_VARIABLE head RESULT_VARIABLE head_failed
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT head_failed AND head MATCHES "^([0-9a-f]+)\n([0-9]+)$")
    set(BUILD_COMMIT "${CMAKE_MATCH_1}")
    set(commit_epoch "${CMAKE_MATCH_2}")
  endif()
endif()
if(BUILD_VERSION STREQUAL "")
  set(BUILD_VERSION "${DEFAULT_VERSION}")
endif()

# string(TIMESTAMP) honours SOURCE_DATE_EPOCH; without it, the commit's time.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH} AND NOT commit_epoch STREQUAL "")
  set(ENV{SOURCE_DATE_EPOCH} "${commit_epoch}")
endif()
string(TIMESTAMP BUILD_DATE "%Y-%m-%dT%H:%M:%SZ" UTC)

configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
# The version alone, for the package (cpack reads it).
get_filename_component(folder "${OUTPUT}" DIRECTORY)
file(CONFIGURE OUTPUT "${folder}/version.txt" CONTENT "${BUILD_VERSION}\n")
