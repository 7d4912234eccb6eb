# velkano_add_gtest(NAME SOURCES a.cpp b.cpp LIBS lib... [LABELS ...] [RESOURCE_LOCK lock])
# One GoogleTest program. Natively its cases are discovered one by one; in the Windows build
# the program runs as one test under Wine (discovery would start Wine for every build).
if(WIN32)
  if(NOT TARGET GTest::gtest_main)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    block()  # someone else's code: its warnings are not ours to fail on
      set(CMAKE_COMPILE_WARNING_AS_ERROR OFF)
      add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    endblock()
  endif()
else()
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()

# A test file is compiled unoptimised: the code under test is in the product's libraries,
# built as the product is, and optimising the tests' own code (GoogleTest's macros, the
# cases' tables) took a third of the whole build for nothing a test would notice.
# GoogleTest's header and the standard ones the tests share are compiled once, by a test
# program of its own (so with the very flags of the others: -fPIE, not -fPIC).
function(velkano_test_compile_options name)
  target_compile_options(${name} PRIVATE -O0)
endfunction()
add_executable(velkano_test_pch ${CMAKE_CURRENT_LIST_DIR}/test_pch.cpp)
target_link_libraries(velkano_test_pch PRIVATE GTest::gtest_main)
velkano_test_compile_options(velkano_test_pch)
target_precompile_headers(velkano_test_pch PRIVATE
  <gtest/gtest.h> <algorithm> <atomic> <chrono> <filesystem> <fstream> <functional> <memory> <optional>
  <string> <thread> <vector>)

function(velkano_add_gtest name)
  cmake_parse_arguments(T "" "RESOURCE_LOCK;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest_main)
  velkano_test_compile_options(${name})
  target_precompile_headers(${name} REUSE_FROM velkano_test_pch)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  if(WIN32)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${T_LABELS}")
    if(T_RESOURCE_LOCK)
      set_tests_properties(${name} PROPERTIES RESOURCE_LOCK ${T_RESOURCE_LOCK})
    endif()
  else()
    # A case that GTEST_SKIP()s shows as skipped, not passed (each case is a test of its own
    # here, so the expression cannot hide another case's failure).
    set(props SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]" TIMEOUT ${T_TIMEOUT})
    if(T_LABELS)  # (an empty value would be lost on the way, and the next name taken for it)
      list(APPEND props LABELS "${T_LABELS}")
    endif()
    if(T_RESOURCE_LOCK)
      list(APPEND props RESOURCE_LOCK ${T_RESOURCE_LOCK})
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 30 PROPERTIES ${props})
  endif()
endfunction()
