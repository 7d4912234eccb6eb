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
