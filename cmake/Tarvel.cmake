# Helpers that keep each layer folder one static library.

function(tarvel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror
    -Wno-missing-field-initializers
    # GCC 12 reports false overlaps in inlined std::string copies at -O3.
    $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>
    # The sanitizers' instrumentation makes GCC 12's may-be-uninitialised analysis report
    # false positives inside the standard library (std::regex, std::optional); the normal
    # build keeps the warning.
    $<$<AND:$<BOOL:${TARVEL_SANITIZE}>,$<CXX_COMPILER_ID:GNU>>:-Wno-maybe-uninitialized>)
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
  # App folders may lean on each other both ways (static libraries allow the cycle), so
  # names are checked once every library is declared.
  target_link_libraries(${name} PUBLIC ${ARGN})
  list(JOIN ARGN "|" joined)
  set_property(GLOBAL APPEND PROPERTY TARVEL_LIBRARY_DEPS "${name}|${joined}")
  tarvel_warnings(${name})
endfunction()

# Fails the configure step when a library names a dependency that no line defines.
function(tarvel_check_libraries)
  get_property(entries GLOBAL PROPERTY TARVEL_LIBRARY_DEPS)
  foreach(entry ${entries})
    string(REPLACE "|" ";" parts "${entry}")
    list(POP_FRONT parts name)
    foreach(dep ${parts})
      if(NOT TARGET ${dep} AND NOT dep MATCHES "::")
        message(FATAL_ERROR "${name}: dependency ${dep} is not a library of the build")
      endif()
    endforeach()
  endforeach()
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
