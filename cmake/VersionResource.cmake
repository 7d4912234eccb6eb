# velkano_version_resource(TARGET DESCRIPTION FILE_NAME): a Windows version resource with
# the product name and the project's version in TARGET's program.
function(velkano_version_resource target description file_name)
  if(NOT WIN32)
    return()
  endif()
  set(VELKANO_DESCRIPTION "${description}")
  set(VELKANO_FILE_NAME "${file_name}")
  # VELKANO_VERSION_MINOR and _PATCH (0 when not given) come from cmake/Version.cmake.
  set(rc "${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc")
  configure_file("${PROJECT_SOURCE_DIR}/res/version.rc.in" "${rc}" @ONLY)
  target_sources(${target} PRIVATE "${rc}")
endfunction()
