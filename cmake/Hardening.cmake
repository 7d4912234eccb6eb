# The native build's hardening, as a distribution builds its programs: fortified libc calls
# (optimised builds only: glibc needs the optimiser for them), a guard on stack buffers,
# the relocations read-only and resolved at start (full RELRO, bind now), and
# position-independent executables. The fuzz preset turns it off: the sanitizers check
# those calls themselves and fortified ones would hide faults from them.
option(VELKANO_HARDEN "Build native programs with the hardening flags" ON)
if(VELKANO_HARDEN AND NOT WIN32)
  add_compile_options(-fstack-protector-strong)
  add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
  add_link_options(LINKER:-z,relro,-z,now)
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES C CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
endif()
