# vesk_package(<target> [DEPS targets...] [LIBS libs...] [TEST_DEPS targets...])
#
# Declares the library of the package folder that calls it. Its sources are the
# folder's *.cpp files, less tests (*_test.cpp), fuzz targets (*_fuzz.cpp, built by
# the fuzz build), Windows-only files (*_win.cpp, built by scripts/wincheck.sh) and,
# off Linux, Linux-only files (*_linux.cpp, *_x11.cpp).
# Tests beside the code become one GoogleTest binary, <target>_test, run by ctest.
# Files named *_testmain.cpp replace gtest_main for that binary (for tests that need
# their own main, such as child-process re-entry).
set(VESK_WARNINGS -Wall -Wextra -Werror)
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
    gtest_discover_tests(${target}_test
      WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}
      DISCOVERY_TIMEOUT 120
      PROPERTIES TIMEOUT 300)
  endif()
endfunction()
