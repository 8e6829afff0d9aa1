# Debian's hardening flags on every target (fortified libc calls, stack
# protector, read-only relocations bound at start-up) and installed programs
# stripped as Debian's packaging strips them. Included before the targets.
option(ORVANE_HARDENING "Build with Debian's hardening flags" ON)
if(ORVANE_HARDENING)
  # The flags of Debian 12, used where dpkg-buildflags is missing.
  set(orvane_cppflags -Wdate-time -D_FORTIFY_SOURCE=2)
  set(orvane_cxxflags -fstack-protector-strong -Wformat -Werror=format-security)
  set(orvane_ldflags -Wl,-z,relro -Wl,-z,now)
  find_program(ORVANE_DPKG_BUILDFLAGS dpkg-buildflags)
  if(ORVANE_DPKG_BUILDFLAGS)
    foreach(kind cppflags cxxflags ldflags)
      string(TOUPPER ${kind} name)
      execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                              ${ORVANE_DPKG_BUILDFLAGS} --get ${name}
                      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE
                      RESULT_VARIABLE result)
      if(result EQUAL 0)
        separate_arguments(flags UNIX_COMMAND "${flags}")
        # The build type chooses optimisation and debug info; the build tree
        # keeps its paths for the debugger.
        list(FILTER flags EXCLUDE REGEX "^-(g.*|O.*|f(file|debug|macro)-prefix-map=.*)$")
        set(orvane_${kind} ${flags})
      endif()
    endforeach()
  endif()
  # Fortification needs optimisation; without it glibc warns, and our targets
  # turn warnings into errors.
  foreach(flag IN LISTS orvane_cppflags)
    if(flag MATCHES "^-D_FORTIFY_SOURCE")
      add_compile_options("$<$<NOT:$<CONFIG:Debug>>:${flag}>")
    else()
      add_compile_options(${flag})
    endif()
  endforeach()
  add_compile_options(${orvane_cxxflags})
  add_link_options(${orvane_ldflags})
  message(STATUS "Hardening: ${orvane_cppflags} ${orvane_cxxflags} ${orvane_ldflags}")
endif()

# An install strips the programs unless told otherwise
# (cmake -DCMAKE_INSTALL_DO_STRIP=0 -P build/cmake_install.cmake keeps them whole),
# and the strip also drops the compiler's .comment and .note sections. The
# rule runs before the programs' own install rules, which follow it.
if(CMAKE_STRIP)
  set(ORVANE_REAL_STRIP "${CMAKE_STRIP}")
  configure_file(${CMAKE_CURRENT_LIST_DIR}/strip.sh.in ${CMAKE_BINARY_DIR}/packaging/strip.sh
                 FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                  GROUP_EXECUTE WORLD_READ WORLD_EXECUTE @ONLY)
  set(CMAKE_STRIP ${CMAKE_BINARY_DIR}/packaging/strip.sh)
  install(CODE "if(NOT DEFINED CMAKE_INSTALL_DO_STRIP)\n  set(CMAKE_INSTALL_DO_STRIP 1)\nendif()")
endif()
