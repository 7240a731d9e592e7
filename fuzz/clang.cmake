# Initial cache of the fuzz build (`cmake -C fuzz/clang.cmake`, run by `make fuzz`): the
# tree built with clang, libFuzzer's coverage and the address and undefined-behaviour
# sanitizers, apart from the main build, which stays with GCC.
set(CMAKE_C_COMPILER clang-19 CACHE STRING "")
set(CMAKE_CXX_COMPILER clang++-19 CACHE STRING "")
set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "")
set(BUILD_TESTING OFF CACHE BOOL "")
set(VELLORAN_FUZZ ON CACHE BOOL "")

set(instrument "-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer")
set(CMAKE_C_FLAGS "${instrument}" CACHE STRING "")
set(CMAKE_CXX_FLAGS "${instrument}" CACHE STRING "")
set(CMAKE_EXE_LINKER_FLAGS "-fsanitize=address,undefined" CACHE STRING "")
