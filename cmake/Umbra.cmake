# Shared helpers for the build.

# umbra_kit_library(NAME [DEPS ...] [PUBLIC_LIBS ...]) builds every .cpp of the calling folder
# and its subfolders into the static library NAME.
function(umbra_kit_library name)
  cmake_parse_arguments(ARG "" "" "PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(UMBRA_EXCLUDE)
    list(FILTER srcs EXCLUDE REGEX "${UMBRA_EXCLUDE}")
  endif()
  if(NOT srcs)
    message(STATUS "${name}: no sources yet, skipped")
    return()
  endif()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  target_compile_definitions(${name} PRIVATE
    UMBRA_SOURCE_RESOURCES="${UMBRA_RESOURCE_DIR}"
    UMBRA_BUILD_RESOURCES="${UMBRA_GENERATED_RESOURCE_DIR}")
  set_property(GLOBAL APPEND PROPERTY UMBRA_KIT_LIBS ${name})
endfunction()

# Generated C++ sources that belong to the app, and targets that make resources.
function(umbra_app_generated_source file target)
  set_property(GLOBAL APPEND PROPERTY UMBRA_APP_GENERATED_SOURCES ${file})
  set_property(GLOBAL APPEND PROPERTY UMBRA_RESOURCE_TARGETS ${target})
endfunction()
function(umbra_resource_target target)
  set_property(GLOBAL APPEND PROPERTY UMBRA_RESOURCE_TARGETS ${target})
endfunction()

# umbra_test(NAME SOURCES... LIBS ... [PROPERTIES ...] [ALONE pattern...]) one GoogleTest program,
# registered with CTest. The rows ALONE names (GoogleTest filter patterns: rows that keep every
# processor busy) run with no other test beside them.
function(umbra_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;PROPERTIES;ALONE" ${ARGN})
  if(NOT ARG_SOURCES)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} umbra_testsupport GTest::gtest GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    UMBRA_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    UMBRA_BINARY_DIR="${CMAKE_BINARY_DIR}")
  set(environment ENVIRONMENT "UMBRASCOPE_AUDIO=null;SDL_VIDEODRIVER=dummy;LC_ALL=C.UTF-8")
  if(ARG_ALONE)
    list(JOIN ARG_ALONE ":" alone)
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_FILTER "-${alone}"
      PROPERTIES ${environment} ${ARG_PROPERTIES})
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 TEST_FILTER "${alone}"
      PROPERTIES ${environment} ${ARG_PROPERTIES} RUN_SERIAL TRUE)
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
      PROPERTIES ${environment} ${ARG_PROPERTIES})
  endif()
endfunction()
