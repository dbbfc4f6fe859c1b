# Shared helpers for the module CMakeLists files.
#
# How the build is laid out, so that it stays quick on a two-core machine:
# - Each module has ONE test program (zizarer_add_tests), which gathers the
#   module's test files; most modules glob tests/*.cpp, so a new test file
#   needs no line at all, otherwise it is one line in the module's SOURCES
#   list. ctest lists one test per suite (cmake/TestSuites.cmake), and each
#   suite runs in a process of its own, its tests one after another: a
#   process of the sanitizer build spends 0.3-0.6 s starting, which once per
#   test was most of a two-core test run. One test alone:
#   build/asan/tests/<program> --gtest_filter=Suite.Name.
# - A source used by several programs (a test support file, a shared main)
#   is compiled once, as an OBJECT library (zizarer_object_library), and
#   linked where it is needed; never list such a file in two SOURCES lists.
# - Libraries and test programs build as unity builds (zizarer_unity): a
#   handful of sources compiled as one, so the standard, Qt and GoogleTest
#   headers are read once per batch instead of once per source. The batches
#   are chosen at configure time so that file-local names never meet; a new
#   source needs no care.
#   (Precompiled headers were measured and left out: with GCC and the
#   sanitizers a header image is 90-190 MB, loading it costs a small source
#   more than parsing, and next to unity batches they gain nothing.)
# - The sanitizer build links its programs as position-dependent executables:
#   a position-independent one spends about a second of every test process
#   on its millions of start-up relocations (the sanitizers' metadata).

# The folder of these helpers (the test-suite listing script lives here).
set(ZIZARER_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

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

# zizarer_add_tests(<target> SOURCES ... LIBS ... [SERIAL suites]
#                   [ISOLATED suites]): one GoogleTest executable registered
# with CTest, one test per suite. The suites SERIAL names ("Suite.*" joined by
# ':') run alone (RUN_SERIAL): those that promise a time to the owner, which a
# fully loaded machine would break. The suites ISOLATED names keep one process
# per test: those whose tests cannot share a process (a library that keeps
# its first D-Bus connection for the life of the process).
function(zizarer_add_tests target)
  if(NOT ZIZARER_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "SERIAL;ISOLATED" "SOURCES;LIBS" ${ARGN})
  add_executable(${target} ${ARG_SOURCES})
  if(ZIZARER_SANITIZE)
    target_link_libraries(${target} PRIVATE zizarer_sanitizer_defaults)
  endif()
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  zizarer_unity(${target})
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # One CTest test per suite, listed after each link: a test process starts
  # in 0.3-0.6 s of sanitizer and library set-up, a suite's tests share it.
  set(suites ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D PROGRAM=$<TARGET_FILE:${target}> -D OUTPUT=${suites}
            -D SERIAL=${ARG_SERIAL} -D ISOLATED=${ARG_ISOLATED}
            -P ${ZIZARER_CMAKE_DIR}/TestSuites.cmake
    VERBATIM)
  set(include ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  file(WRITE ${include}
    "if(EXISTS [=[${suites}]=])\n"
    "  include([=[${suites}]=])\n"
    "else()\n"
    "  add_test([=[${target}_NOT_BUILT]=] [=[${target}_NOT_BUILT]=])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
endfunction()

# The sanitizer defaults every test program of a sanitizer build links.
if(ZIZARER_SANITIZE AND NOT TARGET zizarer_sanitizer_defaults)
  add_library(zizarer_sanitizer_defaults OBJECT ${CMAKE_CURRENT_LIST_DIR}/SanitizerDefaults.cpp)
endif()

# zizarer_object_library(<name> SOURCES ... [LIBS ...] [INCLUDES ...]): sources
# that several programs share, compiled once. LIBS give the include folders
# and definitions the sources need (and are linked into every user); INCLUDES
# are extra include folders.
function(zizarer_object_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;INCLUDES" ${ARGN})
  add_library(${name} OBJECT ${ARG_SOURCES})
  target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${ARG_INCLUDES})
  zizarer_unity(${name})
endfunction()

# zizarer_unity(<target>): builds the target's sources in unity batches of
# up to eight. A batch is one translation unit, so the file-local names of
# its sources (anonymous namespaces, static functions, file-level constants,
# types and aliases) must not meet: each source joins the first batch where
# none of the names it defines or brings in (using) at the start of a line is
# taken yet and whose sources have the same using-directives. A source that
# defines or undefines a macro is built alone. New sources need no care:
# the batches are worked out again at every configure (an edited source
# triggers one), once the folder's CMakeLists.txt has added all of the
# target's sources.
set(ZIZARER_UNITY_BATCH 8)
function(zizarer_unity target)
  # A deferred call reads its arguments when it runs: pass the name as text.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL zizarer_unity_batches [[${target}]])")
endfunction()

function(zizarer_unity_batches target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(folder ${target} SOURCE_DIR)
  set(count 0)
  foreach(source IN LISTS sources)
    if(NOT source MATCHES "\\.(cpp|cc|cxx)$" OR source MATCHES "^\\$<")
      continue()
    endif()
    if(NOT IS_ABSOLUTE ${source})
      set(source ${folder}/${source})
    endif()
    # An edit may add a name: the batches are checked again on the next build.
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
    file(STRINGS ${source} lines REGEX "^[A-Za-z_#[]")
    set(names)
    set(directives)
    set(alone OFF)
    foreach(line IN LISTS lines)
      if(line MATCHES "^#[ ]*(define|undef)")
        set(alone ON)
      elseif(line MATCHES "^using namespace ([A-Za-z0-9_:]+)")
        list(APPEND directives ${CMAKE_MATCH_1})
      elseif(line MATCHES "^(using|namespace) ([A-Za-z0-9_:]*::)?([A-Za-z_][A-Za-z0-9_]*) *(=|;|$)")
        list(APPEND names ${CMAKE_MATCH_3})
      elseif(line MATCHES "^(struct|class|enum|union)( class)? ([A-Za-z_][A-Za-z0-9_]*)([^;]*|.*{.*)$")
        list(APPEND names ${CMAKE_MATCH_3})
      elseif(line MATCHES "^[^=;(]*(const|constexpr) [^=;(]*[ *&]([A-Za-z_][A-Za-z0-9_]*) *(=|{|\\[)")
        list(APPEND names ${CMAKE_MATCH_2})
      elseif(line MATCHES "^[A-Za-z_[][^=;(]*[ *&]([A-Za-z_][A-Za-z0-9_]*)\\(")
        list(APPEND names ${CMAKE_MATCH_1})
      endif()
    endforeach()
    if(alone)
      continue()
    endif()
    list(REMOVE_DUPLICATES names)
    # A using-directive reaches the sources after it in the batch: only
    # sources with the same directives share one.
    list(SORT directives)
    list(REMOVE_DUPLICATES directives)
    string(REPLACE ";" "," directives "${directives}")
    set(chosen -1)
    set(batch 0)
    while(chosen EQUAL -1 AND batch LESS count)
      list(LENGTH batch_${batch}_sources size)
      set(free OFF)
      if(size LESS ZIZARER_UNITY_BATCH AND "${batch_${batch}_directives}" STREQUAL "${directives}")
        set(free ON)
      endif()
      foreach(name IN LISTS names)
        if(free AND name IN_LIST batch_${batch}_names)
          set(free OFF)
        endif()
      endforeach()
      if(free)
        set(chosen ${batch})
      endif()
      math(EXPR batch "${batch} + 1")
    endwhile()
    if(chosen EQUAL -1)
      set(chosen ${count})
      set(batch_${chosen}_directives "${directives}")
      math(EXPR count "${count} + 1")
    endif()
    list(APPEND batch_${chosen}_sources ${source})
    list(APPEND batch_${chosen}_names ${names})
    set_property(SOURCE ${source} TARGET_DIRECTORY ${target} PROPERTY UNITY_GROUP ${target}_${chosen})
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # A test fixture in an anonymous namespace is a base of the generated test
  # class; in a batch that is "another file", which GCC would warn about.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
endfunction()
