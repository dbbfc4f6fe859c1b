# agentbridge_add_http_fuzzer(<name> SOURCES ... RUNS <n> [DICT file] [SEEDS folder]): a libFuzzer program
# built by clang++ (libFuzzer ships with clang, not with g++) with
# AddressSanitizer and UndefinedBehaviorSanitizer, registered as a test that
# runs <n> inputs from a fixed seed. Skipped, with a note, without clang.
find_program(AGENTBRIDGE_HTTP_CLANGXX NAMES clang++ clang++-16 clang++-15 clang++-14)

function(agentbridge_add_http_fuzzer name)
  if(NOT ZIZARER_TESTS)
    return()
  endif()
  if(NOT AGENTBRIDGE_HTTP_CLANGXX)
    message(STATUS "AgentBridge: clang++ not found, fuzzer ${name} not built")
    return()
  endif()
  cmake_parse_arguments(ARG "" "RUNS;DICT;SEEDS" "SOURCES" ${ARGN})
  set(sources)
  foreach(source IN LISTS ARG_SOURCES)
    if(IS_ABSOLUTE ${source})
      list(APPEND sources ${source})
    else()
      list(APPEND sources ${CMAKE_CURRENT_SOURCE_DIR}/${source})
    endif()
  endforeach()
  set(output ${CMAKE_BINARY_DIR}/fuzz/${name})
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/fuzz
    COMMAND ${AGENTBRIDGE_HTTP_CLANGXX} -std=c++20 -g -O1
            -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined
            -I${CMAKE_CURRENT_SOURCE_DIR}/include -I${PROJECT_SOURCE_DIR}/DiskCore/include
            ${sources} -lpthread -o ${output}
    DEPENDS ${sources}
    COMMENT "Building fuzzer ${name} with clang"
    VERBATIM)
  add_custom_target(${name} ALL DEPENDS ${output})
  set(options -seed=1 -runs=${ARG_RUNS} -max_len=20000 -timeout=20)
  if(ARG_DICT)
    list(APPEND options -dict=${CMAKE_CURRENT_SOURCE_DIR}/${ARG_DICT})
  endif()
  # New inputs go to a corpus folder in the build tree, never to the seeds.
  set(corpora ${CMAKE_BINARY_DIR}/fuzz/${name}.corpus)
  if(ARG_SEEDS)
    list(APPEND corpora ${CMAKE_CURRENT_SOURCE_DIR}/${ARG_SEEDS})
  endif()
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz/${name}.corpus)
  add_test(NAME ${name} COMMAND ${output} ${options} ${corpora})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1")
endfunction()
