# ORVANE_SANITIZE builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer; undefined behaviour aborts the program, so a test
# that meets it fails. The tests then run with the suppressions of
# tests/sanitizers/, which name only code that is not ours.
option(ORVANE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(ORVANE_SANITIZE_LEAKS "With ORVANE_SANITIZE: the tests look for leaks at exit" ON)

if(ORVANE_SANITIZE)
  set(ORVANE_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined
                            -fno-omit-frame-pointer)
  add_compile_options(${ORVANE_SANITIZE_FLAGS})
  add_link_options(${ORVANE_SANITIZE_FLAGS})

  set(_supp "${CMAKE_SOURCE_DIR}/tests/sanitizers")
  if(ORVANE_SANITIZE_LEAKS)
    set(_leaks 1)
  else()
    set(_leaks 0)
  endif()
  # What every test (and every program a test starts) runs with.
  set(ORVANE_SANITIZE_ENV
      "ASAN_OPTIONS=detect_leaks=${_leaks}:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:suppressions=${_supp}/asan.supp"
      "LSAN_OPTIONS=print_suppressions=0:suppressions=${_supp}/lsan.supp"
      "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=${_supp}/ubsan.supp")
else()
  set(ORVANE_SANITIZE_ENV "")
endif()
