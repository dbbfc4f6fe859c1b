# Shared helpers for the module CMakeLists files.

# zizarer_engine_library(<target> ...): marks a library as an engine. Engines
# are plain C++20 + POSIX; linking Qt into one is a configuration error.
function(zizarer_forbid_qt target)
  get_target_property(libs ${target} LINK_LIBRARIES)
  if(libs)
    foreach(lib IN LISTS libs)
      if(lib MATCHES "^Qt[0-9]*::")
        message(FATAL_ERROR "${target} is an engine and must not link ${lib}")
      endif()
    endforeach()
  endif()
endfunction()

# zizarer_add_tests(<target> SOURCES ... LIBS ... [SERIAL filter]): one
# GoogleTest executable registered with CTest. The tests the gtest filter
# SERIAL names run alone (RUN_SERIAL): those that promise a time to the
# owner, which a fully loaded machine would break.
function(zizarer_add_tests target)
  if(NOT ZIZARER_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "SERIAL" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  if(ZIZARER_SANITIZE)
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/cmake/SanitizerDefaults.cpp)
  endif()
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  set(environment "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  if(ARG_SERIAL)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_FILTER "-${ARG_SERIAL}"
      PROPERTIES ENVIRONMENT "${environment}")
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 TEST_FILTER "${ARG_SERIAL}"
      PROPERTIES ENVIRONMENT "${environment}" RUN_SERIAL TRUE)
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "${environment}")
  endif()
endfunction()
