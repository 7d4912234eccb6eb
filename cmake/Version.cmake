# The version, kept in one place: project(Velkano VERSION ...). Programs get it from the
# generated header velkano_version.h (C, C++ and resource scripts) through the interface
# target velkano_version.
set(VELKANO_VERSION "${PROJECT_VERSION}")
foreach(part MAJOR MINOR PATCH TWEAK)
  set(VELKANO_VERSION_${part} "${PROJECT_VERSION_${part}}")
  if(VELKANO_VERSION_${part} STREQUAL "")
    set(VELKANO_VERSION_${part} 0)
  endif()
endforeach()
configure_file("${CMAKE_CURRENT_LIST_DIR}/velkano_version.h.in"
               "${CMAKE_BINARY_DIR}/generated/velkano_version.h" @ONLY)
add_library(velkano_version INTERFACE)
target_include_directories(velkano_version INTERFACE "${CMAKE_BINARY_DIR}/generated")

# The commit the programs are built from (velkano_build_commit, for --version): read at
# every build by cmake/BuildCommit.cmake, its source rewritten only when it changes.
set(velkano_commit_source "${CMAKE_BINARY_DIR}/generated/velkano_build_commit.cpp")
add_custom_target(velkano_build_commit_check
  COMMAND "${CMAKE_COMMAND}" "-DSOURCE_DIR=${PROJECT_SOURCE_DIR}" "-DOUTPUT=${velkano_commit_source}"
          -P "${CMAKE_CURRENT_LIST_DIR}/BuildCommit.cmake"
  BYPRODUCTS "${velkano_commit_source}"
  COMMENT "The commit the build is from"
  VERBATIM)
add_library(velkano_build_commit STATIC "${velkano_commit_source}")
add_dependencies(velkano_build_commit velkano_build_commit_check)
