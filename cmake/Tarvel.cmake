# Helpers that keep each layer folder one static library.

function(tarvel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror
    -Wno-missing-field-initializers
    # GCC 12 reports false overlaps in inlined std::string copies at -O3.
    $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)
endfunction()

# tarvel_library(NAME DIR DEPS...): a static library of DIR/*.cpp (recursive).
# A folder without sources yet is skipped, so the tree builds at every step.
function(tarvel_library name dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_SOURCE_DIR}/${dir}/*.c)
  if(NOT sources)
    return()
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  set(deps)
  foreach(dep ${ARGN})
    if(TARGET ${dep} OR dep MATCHES "::")
      list(APPEND deps ${dep})
    else()
      message(FATAL_ERROR "${name}: dependency ${dep} is not defined yet (order the tarvel_library lines)")
    endif()
  endforeach()
  target_link_libraries(${name} PUBLIC ${deps})
  tarvel_warnings(${name})
endfunction()

# tarvel_tests(NAME DIR DEPS...): one GoogleTest program of DIR/*.cpp.
function(tarvel_tests name dir)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(${name} ${sources})
  set(deps)
  foreach(dep ${ARGN})
    if(TARGET ${dep})
      list(APPEND deps ${dep})
    endif()
  endforeach()
  target_link_libraries(${name} PRIVATE ${deps} GTest::gtest GTest::gtest_main GTest::gmock)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE TARVEL_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  tarvel_warnings(${name})
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
