# Helpers shared by the layer folders.

# torvik_add_layer(<target> [DEPS <libs...>])
# One folder is one static library built from every .cpp in it (detail/ included).
# Headers are included as "<layer>/<sub>/<file>.h" from the repository root.
function(torvik_add_layer target)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# torvik_add_tests(<prefix> LIBS <libs...>)
# Every *_test.cpp in the calling folder becomes its own test executable <prefix>_<file>,
# so that a broken file in one area never stops the others from building.
function(torvik_add_tests prefix)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  list(FILTER tests EXCLUDE REGEX "_gui_test\\.cpp$")
  file(GLOB support CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/support/*.cpp)
  foreach(test_source ${tests})
    get_filename_component(name ${test_source} NAME_WE)
    set(exe ${prefix}_${name})
    add_executable(${exe} ${test_source} ${support})
    target_link_libraries(${exe} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
    target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
    target_compile_definitions(${exe} PRIVATE TORVIK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    gtest_discover_tests(${exe} NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60
                         PROPERTIES ENVIRONMENT "TORVIK_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  endforeach()
endfunction()

# torvik_add_benchmarks(LIBS <libs...>)
# Every *_bench.cpp in the calling folder becomes its own benchmark executable.
function(torvik_add_benchmarks)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_bench.cpp)
  foreach(bench_source ${benches})
    get_filename_component(name ${bench_source} NAME_WE)
    add_executable(${name} ${bench_source})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark benchmark::benchmark_main)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  endforeach()
endfunction()

# torvik_add_gui_tests(<prefix> LIBS <libs...> [TRAY <tests...>])
# Every *_gui_test.cpp in the calling folder becomes its own executable, run as ONE ctest
# test on a private virtual X server (tests/gui_support/run-under-xvfb), labelled "gui";
# every *_gui_test.sh is run the same way (it finds the programs under TORVIK_BINARY_DIR).
# The tests named after TRAY get a tray host on their display. Screenshots go to
# <build>/screenshots. GTK is not built with the sanitizers: under ASan its leaks are not
# ours, so leak checking is off for these tests.
function(torvik_add_gui_tests prefix)
  if(NOT TORVIK_BUILD_GUI)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS;TRAY" ${ARGN})
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_gui_test.cpp)
  foreach(test_source ${tests})
    get_filename_component(name ${test_source} NAME_WE)
    set(exe ${prefix}_${name})
    add_executable(${exe} ${test_source})
    target_link_libraries(${exe} PRIVATE ${ARG_LIBS} torvik_gui_test_support)
    target_include_directories(${exe} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
    target_compile_definitions(${exe} PRIVATE TORVIK_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    add_test(NAME ${exe}
             COMMAND ${PROJECT_SOURCE_DIR}/tests/gui_support/run-under-xvfb $<TARGET_FILE:${exe}>)
    torvik_set_gui_test_properties(${exe} "${ARG_TRAY}")
  endforeach()
  file(GLOB scripts CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_gui_test.sh)
  foreach(script ${scripts})
    get_filename_component(name ${script} NAME_WE)
    set(test ${prefix}_${name})
    add_test(NAME ${test}
             COMMAND ${PROJECT_SOURCE_DIR}/tests/gui_support/run-under-xvfb ${script})
    torvik_set_gui_test_properties(${test} "${ARG_TRAY}")
  endforeach()
endfunction()

function(torvik_set_gui_test_properties test trayTests)
  set(environment "TORVIK_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
                  "TORVIK_BINARY_DIR=${PROJECT_BINARY_DIR}"
                  "TORVIK_SCREENSHOT_DIR=${PROJECT_BINARY_DIR}/screenshots")
  if(test IN_LIST trayTests)
    list(APPEND environment "TORVIK_GUI_TRAY=1")
  endif()
  if(TORVIK_SANITIZE)
    list(APPEND environment "ASAN_OPTIONS=detect_leaks=0")
  endif()
  set_tests_properties(${test} PROPERTIES LABELS gui ENVIRONMENT "${environment}" TIMEOUT 300)
endfunction()
