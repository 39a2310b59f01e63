# vesk_package(<target> [DEPS targets...] [LIBS libs...] [TEST_DEPS targets...])
#
# Declares the library of the package folder that calls it. Its sources are the
# folder's *.cpp files, less tests (*_test.cpp), fuzz targets (*_fuzz.cpp, built by
# the fuzz build), Windows-only files (*_win.cpp, built by scripts/wincheck.sh) and,
# off Linux, Linux-only files (*_linux.cpp, *_x11.cpp).
# Tests beside the code become one GoogleTest binary, <target>_test, run by ctest.
# Files named *_testmain.cpp replace gtest_main for that binary (for tests that need
# their own main, such as child-process re-entry).
#
# Fuzz targets: each <name>_fuzz.cpp defines LLVMFuzzerTestOneInput and becomes its
# own program, <target>_<name>_fuzz, with its seed inputs in testdata/fuzz/<name>/.
# In ordinary builds it is linked with a driver that runs every seed once, as a
# ctest, so a committed crash input stays a regression test in Release and ASan.
# In the fuzz build (ORVAN_FUZZ, preset "fuzz") it is linked with libFuzzer and
# listed in fuzz_targets.txt for scripts/fuzz.sh.
option(ORVAN_FUZZ "Build the fuzz targets with libFuzzer (clang), see scripts/fuzz.sh" OFF)
set(VESK_WARNINGS -Wall -Wextra -Werror)
if(ORVAN_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "ORVAN_FUZZ needs clang (libFuzzer): use the fuzz preset")
  endif()
  # The g++ builds hold the tree to -Werror; clang's extra warnings there would only
  # stop the fuzzing of code that is otherwise fine.
  set(VESK_WARNINGS -Wall -Wextra)
  # libstdc++ 12 hides std::expected from clang 14; this folder supplies one.
  include_directories(BEFORE SYSTEM ${CMAKE_CURRENT_LIST_DIR}/fuzz/include)
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
    -fno-omit-frame-pointer -gline-tables-only -fsized-deallocation)
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(ORVAN_SANITIZE=1 ORVAN_FUZZ=1)
  add_custom_target(vesk_fuzz_all)
  file(WRITE ${CMAKE_BINARY_DIR}/fuzz_targets.txt "")
elseif(BUILD_TESTING)
  add_library(vesk_fuzz_seed_driver STATIC ${CMAKE_CURRENT_LIST_DIR}/fuzz/seed_driver.cpp)
  target_compile_options(vesk_fuzz_seed_driver PRIVATE ${VESK_WARNINGS})
endif()
if(ORVAN_SANITIZE)
  # GCC 12 reports maybe-uninitialized falsely inside the standard library when
  # AddressSanitizer instruments it (std::regex, std::function moves).
  list(APPEND VESK_WARNINGS -Wno-maybe-uninitialized)
endif()

function(vesk_package target)
  cmake_parse_arguments(P "" "" "DEPS;LIBS;TEST_DEPS;TEST_LIBS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  list(FILTER srcs EXCLUDE REGEX "_(test|testmain|win|fuzz)\\.cpp$")
  if(NOT CMAKE_SYSTEM_NAME STREQUAL "Linux")
    list(FILTER srcs EXCLUDE REGEX "_(linux|x11)\\.cpp$")
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB test_mains CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_testmain.cpp)
  file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_fuzz.cpp)

  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
    target_compile_options(${target} PRIVATE ${VESK_WARNINGS})
    target_link_libraries(${target} PUBLIC ${P_DEPS} ${P_LIBS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${P_DEPS} ${P_LIBS})
  endif()

  if(tests AND BUILD_TESTING)
    add_executable(${target}_test ${tests} ${test_mains})
    target_compile_options(${target}_test PRIVATE ${VESK_WARNINGS})
    target_link_libraries(${target}_test PRIVATE ${target} ${P_TEST_DEPS} ${P_TEST_LIBS}
      GTest::gmock)
    if(test_mains)
      target_link_libraries(${target}_test PRIVATE GTest::gtest)
    else()
      target_link_libraries(${target}_test PRIVATE GTest::gtest_main)
    endif()
    # Tests run on the headless back end unless they pick another themselves;
    # the desktop one needs a display.
    gtest_discover_tests(${target}_test
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
      DISCOVERY_TIMEOUT 120
      PROPERTIES TIMEOUT 300 ENVIRONMENT "VESK_PLATFORM=headless")
  endif()

  foreach(fuzzer IN LISTS fuzzers)
    get_filename_component(name ${fuzzer} NAME_WE)
    string(REGEX REPLACE "_fuzz$" "" name ${name})
    set(exe ${target}_${name}_fuzz)
    set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/testdata/fuzz/${name})
    if(ORVAN_FUZZ)
      add_executable(${exe} ${fuzzer})
      target_link_options(${exe} PRIVATE -fsanitize=fuzzer)
      add_dependencies(vesk_fuzz_all ${exe})
      file(APPEND ${CMAKE_BINARY_DIR}/fuzz_targets.txt
        "${CMAKE_CURRENT_BINARY_DIR}/${exe}\t${seeds}\n")
    elseif(BUILD_TESTING)
      add_executable(${exe} ${fuzzer})
      target_link_libraries(${exe} PRIVATE vesk_fuzz_seed_driver)
      add_test(NAME ${exe} COMMAND ${exe} ${seeds})
    else()
      continue()
    endif()
    target_compile_options(${exe} PRIVATE ${VESK_WARNINGS})
    target_link_libraries(${exe} PRIVATE ${target} ${P_TEST_DEPS})
  endforeach()
endfunction()
