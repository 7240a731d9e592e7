# Shared helpers for the project's libraries, tests and benchmarks.

function(velloran_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_compile_options(${name} PRIVATE ${VELLORAN_WARNINGS})
endfunction()

# Every tests/*_test.cpp of a library is a test program of its own, so that a test may
# replace global operators or start servers without affecting the others. With RECURSE the
# tests sit in folders too, and a test in tests/json/read_test.cpp is named json_read_test.
function(velloran_tests)
  cmake_parse_arguments(ARG "RECURSE" "DIR" "LIBS" ${ARGN})
  if(NOT BUILD_TESTING)
    return()
  endif()
  find_package(GTest REQUIRED)
  include(GoogleTest)
  if(ARG_RECURSE)
    file(GLOB_RECURSE tests CONFIGURE_DEPENDS RELATIVE ${ARG_DIR} ${ARG_DIR}/*_test.cpp)
  else()
    file(GLOB tests CONFIGURE_DEPENDS RELATIVE ${ARG_DIR} ${ARG_DIR}/*_test.cpp)
  endif()
  foreach(relative ${tests})
    set(src ${ARG_DIR}/${relative})
    string(REGEX REPLACE "\\.cpp$" "" t ${relative})
    string(REPLACE "/" "_" t ${t})
    add_executable(${t} ${src})
    target_compile_options(${t} PRIVATE ${VELLORAN_WARNINGS})
    target_link_libraries(${t} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(${t} PRIVATE
      VELLORAN_SOUNDFONT_PATH="${VELLORAN_SOUNDFONT}"
      VELLORAN_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    # Tests that run a sound server of their own share one at a time.
    set(lock "")
    if(t MATCHES "pulse")
      set(lock RESOURCE_LOCK pulse)
    endif()
    # A tray click is told from a focus loss by 250 ms; under a full machine the click's
    # release can come later than that, so this test runs alone.
    if(t MATCHES "^tray_e2e")
      set(lock RUN_SERIAL TRUE)
    endif()
    gtest_discover_tests(${t} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ${lock})
  endforeach()
endfunction()
