# Hardening, as Debian builds its packages (dpkg-buildflags): every build but
# a Debug one compiles the tools and the libraries in them with a stack
# protector and, where the build optimises, with the checked variants of the
# string and memory functions (_FORTIFY_SOURCE needs optimisation), and
# links them as position-independent executables with the relocations made
# read-only after start-up (relro, bindnow). The Debug builds (dev, asan,
# the e2e builds) get none of these flags, for debuggers and sanitizers.
#
# Included by the top-level CMakeLists.txt once every tool and library is
# defined: SEGACOPIER_TOOLS names the tools.
option(SEGACOPIER_HARDEN
  "Harden the tools of non-Debug builds (stack protector, fortify, PIE, relro)" ON)
# emscripten's C library has no stack protector (its __stack_chk_guard
# does not link) and WebAssembly has no executables to harden.
if(NOT SEGACOPIER_HARDEN OR EMSCRIPTEN OR NOT CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$")
  return()
endif()
set(hardened_targets platform layout raz-ida segacopier-core segacopier-io ${SEGACOPIER_TOOLS})
set(not_debug "$<NOT:$<CONFIG:Debug>>")
set(optimised "$<CONFIG:Release,RelWithDebInfo,MinSizeRel>")
foreach(target IN LISTS hardened_targets)
  # -U first: some compilers define _FORTIFY_SOURCE themselves.
  target_compile_options(${target} PRIVATE
    $<${not_debug}:-fstack-protector-strong>
    $<${optimised}:-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2>)
endforeach()
if(MINGW)
  # mingw-w64 has the stack protector in libssp, which gcc links (here
  # statically) when it links with -fstack-protector-strong; its
  # _FORTIFY_SOURCE takes the checked functions from the same library. So
  # the libraries pass that link option on to every program linked with
  # them, the unit tests too. Address-space randomisation of the image is
  # a linker option of PE, not PIE; relro and bindnow do not exist for PE.
  foreach(target IN LISTS hardened_targets)
    target_link_options(${target} PUBLIC $<${not_debug}:-fstack-protector-strong>)
  endforeach()
  set(SEGACOPIER_HARDENED_LINK_OPTIONS
    $<${not_debug}:-Wl,--dynamicbase -Wl,--nxcompat -Wl,--high-entropy-va>)
else()
  include(CheckPIESupported)
  check_pie_supported(OUTPUT_VARIABLE pie_output LANGUAGES CXX)
  if(NOT CMAKE_CXX_LINK_PIE_SUPPORTED)
    message(WARNING "The linker cannot make position-independent executables: ${pie_output}")
  endif()
  # PIE is a property of the target, not of the configuration: the tools
  # are position-independent in every build (as gcc makes them on Debian
  # anyway).
  set_target_properties(${hardened_targets} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  set(SEGACOPIER_HARDENED_LINK_OPTIONS $<${not_debug}:LINKER:-z,relro,-z,now>)
endif()
foreach(target IN LISTS SEGACOPIER_TOOLS)
  target_link_options(${target} PRIVATE ${SEGACOPIER_HARDENED_LINK_OPTIONS})
endforeach()
