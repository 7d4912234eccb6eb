# Run at every build (cmake -P): writes OUTPUT, a C++ source naming the commit the tree in
# SOURCE_DIR is at ("unknown" outside a git checkout, "+changes" after it when the tree
# differs from it), and rewrites it only when that changes, so nothing else is rebuilt.
execute_process(COMMAND git -C "${SOURCE_DIR}" rev-parse HEAD
                OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
if(failed OR NOT commit MATCHES "^[0-9a-f]+$")
  set(commit unknown)
else()
  execute_process(COMMAND git -C "${SOURCE_DIR}" status --porcelain --untracked-files=no
                  OUTPUT_VARIABLE changes OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT changes STREQUAL "")
    string(APPEND commit "+changes")
  endif()
endif()
set(text "// Made at build time by cmake/BuildCommit.cmake.\nnamespace velkano {\nextern const char kBuildCommit[];\nconst char kBuildCommit[] = \"${commit}\";\n}  // namespace velkano\n")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()
