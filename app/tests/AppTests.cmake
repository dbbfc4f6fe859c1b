# The application's tests. Included from app/CMakeLists.txt.
#
# Layout: one folder per feature (tests/<feature>/, named as the feature's
# model/ and pages/ folders; tests/session/ for the scan session itself,
# tests/shell/ for the window, tests/common/ for the shared widgets), and
# tests/support/ for the fixtures and the two mains. A new test file needs no
# line here:
# - a test that reaches the widgets (it includes a page or shell header, or
#   UiTestSupport.h) joins the page tests, which run with a QApplication on
#   the offscreen platform;
# - any other joins the model tests, which run with a QCoreApplication.
# The real program's tests have folders of their own: tests/window/ (the
# window under Xvfb), tests/cli/ (the self-test options and model_smoke),
# tests/host/ (the agents' end-to-end host).
if(NOT ZIZARER_TESTS)
  return()
endif()
find_package(Qt6 REQUIRED COMPONENTS Test DBus)

# The model tests' fixtures, shared by the page tests, and the page tests'
# main, compiled once.
zizarer_object_library(zizarer_model_test_support SOURCES tests/support/ModelTestSupport.cpp
  tests/support/ModelSeam.cpp LIBS zizarer_model Qt6::Test GTest::gtest INCLUDES tests/support)
zizarer_object_library(zizarer_shell_test_main SOURCES tests/support/ShellTestMain.cpp
  LIBS Qt6::Widgets GTest::gtest)

file(GLOB ZIZARER_FEATURE_TESTS CONFIGURE_DEPENDS tests/*/*.cpp tests/*/*.h)
list(FILTER ZIZARER_FEATURE_TESTS EXCLUDE REGEX "/tests/(support|window|cli|host)/")
set(ZIZARER_MODEL_TESTS tests/support/TestMain.cpp)
set(ZIZARER_PAGE_TESTS)
foreach(source IN LISTS ZIZARER_FEATURE_TESTS)
  # An edit may add a widget include: the sorting is checked again then.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(STRINGS ${source} widgets REGEX "^#include \"(pages/|shell/|UiTestSupport\\.h)")
  if(widgets)
    list(APPEND ZIZARER_PAGE_TESTS ${source})
  else()
    list(APPEND ZIZARER_MODEL_TESTS ${source})
  endif()
endforeach()

# What both programs' tests use: the engine's test file layers and folders
# (DiskCore/tests/support), the real quarryd and larkspool, private session
# buses.
function(zizarer_app_test_program target)
  if(NOT TARGET ${target})
    return()
  endif()
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  target_include_directories(${target} PRIVATE tests/support ${PROJECT_SOURCE_DIR}/DiskCore/tests)
  target_compile_definitions(${target} PRIVATE QUARRYD_PATH="$<TARGET_FILE:quarryd>"
                             ZIZARER_LARKSPOOL="$<TARGET_FILE:larkspool>")
  add_dependencies(${target} quarryd larkspool)
endfunction()

zizarer_add_tests(zizarer_model_tests
  SOURCES ${ZIZARER_MODEL_TESTS} ${PROJECT_SOURCE_DIR}/DiskCore/tests/support/TempDir.cpp
          ${PROJECT_SOURCE_DIR}/DiskCore/tests/support/PrivateMounts.cpp
          ${PROJECT_SOURCE_DIR}/DiskCore/tests/support/SecondAccount.cpp
  LIBS zizarer_model Qt6::Test Qt6::DBus zizarer_model_test_support diskcore_child_run)
zizarer_app_test_program(zizarer_model_tests)
# archive_smoke on a full tmpfs of a private mount namespace
# (aiSessions/ArchiveSmokeTests).
if(TARGET zizarer_model_tests)
  add_dependencies(zizarer_model_tests archive_smoke)
  target_compile_definitions(zizarer_model_tests PRIVATE ZIZARER_ARCHIVE_SMOKE="$<TARGET_FILE:archive_smoke>")
  # The build's compiler on small sources against the model's headers
  # (session/ModelSeamTests).
  target_compile_definitions(zizarer_model_tests PRIVATE ZIZARER_CXX_COMPILER="${CMAKE_CXX_COMPILER}"
    ZIZARER_APP_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
    ZIZARER_MODEL_INCLUDES="${CMAKE_CURRENT_SOURCE_DIR}:$<JOIN:$<TARGET_PROPERTY:Qt6::Core,INTERFACE_INCLUDE_DIRECTORIES>,:>")
endif()

zizarer_add_tests(zizarer_shell_tests
  SOURCES ${ZIZARER_PAGE_TESTS}
  LIBS zizarer_shell Qt6::Test Qt6::DBus zizarer_model_test_support zizarer_shell_test_main diskcore_child_run)
zizarer_app_test_program(zizarer_shell_tests)

# The real application under Xvfb (each test starts its own X server). The
# shell's quit, minimised start and hand-over promise times and run alone.
# Keys go in through XTest (xdotool), the close request over xcb; the
# conversation archive's road finds the packer beside the test program, as
# it sits beside the application.
file(GLOB ZIZARER_WINDOW_TESTS CONFIGURE_DEPENDS tests/window/*.cpp tests/window/*.h)
zizarer_add_tests(zizarer_window_tests
  SOURCES ${ZIZARER_WINDOW_TESTS}
  LIBS zizarer_shell Qt6::Test
  SERIAL "QuitWithoutTray.*:StartMinimised.*:SecondLaunch.*"
  # Each quit road starts the program afresh in a process of its own: run
  # after another in one process, the review road's close request found no
  # answer on this machine (with the programs of before this change too).
  ISOLATED "QuitWithoutTray.*")
if(TARGET zizarer_window_tests)
  find_package(X11 REQUIRED COMPONENTS xcb)
  target_link_libraries(zizarer_window_tests PRIVATE X11::xcb)
  target_include_directories(zizarer_window_tests PRIVATE tests/support)
  target_compile_definitions(zizarer_window_tests PRIVATE ZIZARER_BINARY_DIR="${CMAKE_BINARY_DIR}/bin")
  add_dependencies(zizarer_window_tests zizarer larkspool)
  add_custom_command(TARGET zizarer_window_tests POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:larkspool>
            $<TARGET_FILE_DIR:zizarer_window_tests>/larkspool)
endif()

# The application's self-test options, run as the real program.
file(GLOB ZIZARER_CLI_TESTS CONFIGURE_DEPENDS tests/cli/*.cpp)
zizarer_add_tests(zizarer_cli_tests
  SOURCES ${ZIZARER_CLI_TESTS}
  LIBS Qt6::Core diskcore_child_run)
if(TARGET zizarer_cli_tests)
  target_compile_definitions(zizarer_cli_tests PRIVATE ZIZARER_BINARY_DIR="${CMAKE_BINARY_DIR}/bin"
                             ZIZARER_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ZIZARER_PROJECT_VERSION="${PROJECT_VERSION}"
                             ZIZARER_BUILD_DIR="${CMAKE_BINARY_DIR}" ZIZARER_CMAKE_COMMAND="${CMAKE_COMMAND}")
  target_include_directories(zizarer_cli_tests PRIVATE ${PROJECT_SOURCE_DIR}/DiskCore/tests)
  # The install and package tests install what the build made: everything
  # make install installs.
  add_dependencies(zizarer_cli_tests model_smoke zizarer_installed)
  # Every program of the bin folder answers --help and refuses an unknown
  # option (ProgramOptionsTests).
  add_dependencies(zizarer_cli_tests agent_devhost agent_host ai_inventory app_inventory archive_smoke
                   dashboard_smoke easy_move folder_insight kit_footer_client kit_gallery larkspool
                   mactools_cli make_brand_icon make_illustrations project_review quarryd schedule_smoke
                   search_smoke sysprobe trash_inventory zizarer-mcp)
  # A sync that never returns, preloaded into the program (without the
  # sanitizers, which must stay the program's own).
  add_library(zizarer_hanging_sync SHARED tests/cli/HangingSync.c)
  target_compile_options(zizarer_hanging_sync PRIVATE -fno-sanitize=all)
  target_link_options(zizarer_hanging_sync PRIVATE -fno-sanitize=all)
  target_link_libraries(zizarer_hanging_sync PRIVATE ${CMAKE_DL_LIBS})
  add_dependencies(zizarer_cli_tests zizarer_hanging_sync)
  target_compile_definitions(zizarer_cli_tests PRIVATE
                             ZIZARER_HANGING_SYNC="$<TARGET_FILE:zizarer_hanging_sync>")
endif()

# The agents' end-to-end test drives agent_host.
file(GLOB ZIZARER_HOST_TESTS CONFIGURE_DEPENDS tests/host/*.cpp)
zizarer_add_tests(agent_host_tests
  SOURCES ${ZIZARER_HOST_TESTS}
  LIBS agentbridge zizarermcp_test_process)
if(TARGET agent_host_tests)
  target_include_directories(agent_host_tests PRIVATE ${PROJECT_SOURCE_DIR}/ZizarerMCP/tests
                                                     ${PROJECT_SOURCE_DIR}/AgentBridge/tests)
  target_compile_definitions(agent_host_tests PRIVATE AGENT_HOST_PROGRAM="$<TARGET_FILE:agent_host>")
  add_dependencies(agent_host_tests agent_host)
endif()
# The official MCP SDK client against agent_host behind zizarer-mcp (skipped
# without node and npm).
if(TARGET agent_host AND TARGET zizarer-mcp)
  add_test(NAME agent_host_sdk_client
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/host/sdk/run-host-sdk-test.sh
            $<TARGET_FILE:zizarer-mcp> $<TARGET_FILE:agent_host> ${CMAKE_BINARY_DIR}/sdk-host-test)
  set_tests_properties(agent_host_sdk_client PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()
