# Time guards of the fuzz replays: generous, since they only catch an input
# that once stalled for seconds coming back (the sanitized fuzz build runs
# several times slower than the release replay).
set(LV_FUZZ_REPLAY_MAX_MS 1000 CACHE STRING "Longest time one replayed fuzz input may take, in ms")
set(LV_FUZZ_REPLAY_SECONDS 10 CACHE STRING "Longest time one fuzz input may take in the fuzz build's replay, in s")
set(LV_FUZZ_REPLAY_BOUNDED_MAX_MS 30000 CACHE STRING "Longest time one limit-bound fuzz input may take, in ms")

# Test programs, fuzz replay programs and the helpers only they use are
# compiled with LV_TEST_OPT instead of the build type's -O2: most of a cold
# build goes to optimising and generating code, over half of it for the
# tests' own sources, while the code whose speed counts is the libraries',
# which keep the build type's flags (so do the benchmarks). Results do not
# depend on the level: no fast-math and no contraction at any level. A header
# template that a test instantiates itself runs at the test's level.
set(LV_TEST_OPT "-Og" CACHE STRING "Optimisation flags of the test and fuzz replay programs (empty: the build type's)")

# lv_test_flags(target...): gives test-only targets LV_TEST_OPT.
function(lv_test_flags)
  if(LV_TEST_OPT)
    separate_arguments(opt UNIX_COMMAND "${LV_TEST_OPT}")
    foreach(t IN LISTS ARGN)
      target_compile_options(${t} PRIVATE ${opt})
    endforeach()
  endif()
endfunction()

# lv_link_after(target program...): `target`, a test program that starts
# the programs, is linked only once they are built, so that building it
# builds them. add_dependencies would hold back its compile as well until
# they and everything below them are linked, which on few cores left one
# core idle through the end of a build while a chain of programs was built
# one after the other. The programs may be declared later.
function(lv_link_after target)
  foreach(p IN LISTS ARGN)
    if(CMAKE_GENERATOR MATCHES "Ninja")
      set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS $<TARGET_FILE:${p}>)
    else()
      add_dependencies(${target} ${p})
    endif()
  endforeach()
endfunction()

# lv_use_asio(target): standalone Asio (header-only, libasio-dev) for a
# target and its users, with Asio's compiled part (ASIO_SEPARATE_COMPILATION)
# in one library, lv_asio, built once for all of them: a unit that uses
# Asio's headers then only declares its schedulers, sockets, timers and
# thread pools instead of compiling them again (2 to 3 s of each such
# library's compile). This Asio release looks for clang's old experimental
# coroutines only; the standard ones that clang 16 has serve co_await as well.
#
# Asio decides whether to allocate its aligned blocks (coroutine frames among
# them) with aligned_alloc from a macro of the standard library's own
# configuration, which a unit that includes Asio before any standard header
# has not seen yet: that unit then takes operator new and delete where the
# others take aligned_alloc and free, and blocks cross between the two. The
# choice is made here, once, for every unit.
function(lv_use_asio target)
  target_link_libraries(${target} PUBLIC lv_asio)
endfunction()

# lv_compile_without_pthread(target...): an imported package target (from
# pkg_check_modules) keeps -pthread for the link only. glib's package asks
# for it at compile time too, where it only defines _REENTRANT, which glibc
# takes as a request for a POSIX level below the one that g++ and clang
# select already (_GNU_SOURCE): the code is the same without it. With it,
# every unit that uses the package, directly or through a library, would
# refuse the libraries' precompiled headers, made without it (see
# lv_pch_use).
function(lv_compile_without_pthread)
  foreach(t IN LISTS ARGN)
    get_target_property(opts ${t} INTERFACE_COMPILE_OPTIONS)
    if(opts)
      list(REMOVE_ITEM opts -pthread)
      set_target_properties(${t} PROPERTIES INTERFACE_COMPILE_OPTIONS "${opts}")
    endif()
  endforeach()
endfunction()

# The test-data folder lookup every test program shares (lv_test_data.hpp)
# and the JSON text helper of lv_test_json.hpp,
# compiled once.
if(LV_BUILD_TESTS AND NOT TARGET lv_test_data)
  add_library(lv_test_data STATIC ${CMAKE_CURRENT_LIST_DIR}/lv_test_data.cpp ${CMAKE_CURRENT_LIST_DIR}/lv_test_json.cpp)
  lv_test_flags(lv_test_data)
endif()

# The driver that replays a fuzz program's stored inputs in an ordinary
# build is the same for every replay program: compiled once.
if(NOT LV_FUZZ AND NOT TARGET lv_fuzz_replay_main)
  add_library(lv_fuzz_replay_main STATIC ${CMAKE_CURRENT_LIST_DIR}/fuzz_replay_main.cpp)
  lv_test_flags(lv_fuzz_replay_main)
endif()

# Every test source starts with GoogleTest's header, which costs a few
# seconds of a test source's compile: the test programs of lv_module share
# one precompiled copy of it (and of lv_test_data.hpp, GoogleMock's header
# and the common standard and fmt headers below), made once by
# lv_test_pch with the test sources' own flags. Every source must fit the
# copy (see lv_pch_use): test programs are compiled with -pthread, which
# some of their libraries ask for, so that all of them fit one copy.
# LV_TEST_PCH=OFF builds the tests without it, the way to check that every
# test source includes what it uses.
option(LV_TEST_PCH "Test programs share a precompiled GoogleTest header" ON)

# The standard and fmt headers that most sources include. Each target
# compiled as one unit parses its headers once, but every target parses
# these again: about 2.4 billion instructions (0.7 s) of a library unit's
# compile, in some 170 units of a build. The libraries share one
# precompiled copy of them (lv_lib_pch, made with the libraries' flags), the
# fuzz replay programs, compiled with the tests' flags but without
# GoogleTest, another (lv_replay_pch), and the test programs have them in
# theirs. LV_LIB_PCH=OFF builds the libraries and replay programs without
# them, the way to check that every library source includes what it uses
# (the clang check does).
set(lv_common_pch_headers
    <algorithm> <array> <bit> <chrono> <cmath> <cstddef> <cstdint> <cstdlib> <expected> <filesystem>
    <fmt/format.h> <functional> <limits> <map> <memory> <mutex> <numbers> <optional> <set> <span>
    <string> <string_view> <unordered_map> <utility> <variant> <vector>)
option(LV_LIB_PCH "Libraries and fuzz replay programs share precompiled standard and fmt headers" ON)
if(LV_LIB_PCH AND NOT TARGET lv_lib_pch)
  add_library(lv_lib_pch OBJECT ${CMAKE_CURRENT_LIST_DIR}/lv_lib_pch.cpp)
  target_link_libraries(lv_lib_pch PRIVATE fmt::fmt)
  target_precompile_headers(lv_lib_pch PRIVATE ${lv_common_pch_headers})
endif()
if(LV_LIB_PCH AND LV_BUILD_TESTS AND NOT LV_FUZZ AND NOT TARGET lv_replay_pch)
  add_library(lv_replay_pch OBJECT ${CMAKE_CURRENT_LIST_DIR}/lv_lib_pch.cpp)
  target_link_libraries(lv_replay_pch PRIVATE fmt::fmt)
  # -pthread, which some of their libraries ask for, as for the tests' copy.
  target_compile_options(lv_replay_pch PRIVATE -pthread)
  lv_test_flags(lv_replay_pch)
  target_precompile_headers(lv_replay_pch PRIVATE ${lv_common_pch_headers})
endif()

if(LV_BUILD_TESTS AND LV_TEST_PCH AND NOT TARGET lv_test_pch)
  add_library(lv_test_pch OBJECT ${CMAKE_CURRENT_LIST_DIR}/lv_test_pch.cpp)
  target_include_directories(lv_test_pch PRIVATE ${PROJECT_SOURCE_DIR}/cmake ${PROJECT_SOURCE_DIR})
  target_link_libraries(lv_test_pch PRIVATE GTest::gtest GTest::gmock fmt::fmt)
  target_compile_options(lv_test_pch PRIVATE -pthread)
  lv_test_flags(lv_test_pch)
  target_compile_definitions(lv_test_pch PRIVATE "LV_TEST_DATA_DIR=(::lv_test_data_dir())")
  target_precompile_headers(lv_test_pch PRIVATE [["lv_test_data.hpp"]] <gtest/gtest.h> <gmock/gmock.h>
                            ${lv_common_pch_headers})
endif()

# lv_pch_use(target pch): `target` reads the precompiled headers of `pch`
# (made with the same flags). They hold fmt's headers, so the target gets
# fmt's compile definitions even where it does not use fmt itself.
# A unit whose flags differ from the header's in what the header depends on
# (-pthread, -O, -fPIC or -fPIE, the language level) cannot read it. clang
# refuses such a unit; g++ would only warn and parse the headers as text,
# unseen and slower, so here it refuses it too: the fuzz build's clang then
# never meets a mismatch the ordinary build let through.
function(lv_pch_use target pch)
  if(TARGET ${pch})
    target_precompile_headers(${target} REUSE_FROM ${pch})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Werror=invalid-pch)
    endif()
    target_compile_definitions(${target} PRIVATE $<TARGET_PROPERTY:fmt::fmt,INTERFACE_COMPILE_DEFINITIONS>)
    if(pch STREQUAL "lv_replay_pch")
      target_compile_options(${target} PRIVATE -pthread)
    endif()
  endif()
endfunction()

# Asio's compiled part, which lv_use_asio links (see there).
if(NOT TARGET lv_asio)
  add_library(lv_asio STATIC ${CMAKE_CURRENT_LIST_DIR}/lv_asio.cpp)
  target_compile_definitions(lv_asio PUBLIC ASIO_STANDALONE ASIO_NO_DEPRECATED ASIO_HAS_STD_ALIGNED_ALLOC=1
                             ASIO_SEPARATE_COMPILATION)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_definitions(lv_asio PUBLIC ASIO_HAS_CO_AWAIT=1)
  endif()
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # g++ 12 warns wrongly about coroutine frames whose promise brings its
    # own sized operator new and delete (Asio's recycling allocator, whose
    # compiled part it cannot see from a unit that uses it).
    target_compile_options(lv_asio PUBLIC -Wno-mismatched-new-delete)
  endif()
  target_link_libraries(lv_asio PUBLIC Threads::Threads)
  lv_pch_use(lv_asio lv_lib_pch)
endif()

# Unity builds: each target's sources are compiled in a few combined units
# of up to LV_UNITY_BATCH sources (a module may ask for fewer), so that the
# headers they share are parsed, and the inline and template code they share
# is compiled, once per unit instead of once per source. This more than
# halves a cold build. A unit names its sources by their path from the
# checkout's root, so that clones in other folders share ccache entries.
# LV_UNITY_BUILD=OFF compiles source by source (a single edited source
# rebuilds faster); both ways must build: names with internal linkage stay
# distinct within a target, and every source includes what it uses.
# A source with its own compile definitions or options, a generated source,
# and one marked SKIP_UNITY_BUILD_INCLUSION are compiled on their own.
#
# LV_UNITY_BATCH=0 compiles each target's sources as one unit, whatever its
# module asks for: the least compile work in all (a target's shared headers
# and inline code once instead of once per unit; a third less than units of
# 8 to 16 for the largest modules), at the cost of fewer steps to run side by
# side, which only a build on few cores can spare. scripts/test.sh takes it
# when it runs few jobs.
option(LV_UNITY_BUILD "Compile each target's sources in a few combined units" ON)
set(LV_UNITY_BATCH 16 CACHE STRING "Most sources in one combined unit of a unity build (0: the whole target)")

# lv_unity(target [BATCH n]): makes `target` a unity build (see above) once
# its folder is processed, so that source properties set after it count.
function(lv_unity target)
  cmake_parse_arguments(U "" "BATCH" "" ${ARGN})
  if(NOT LV_UNITY_BUILD)
    return()
  endif()
  if(LV_UNITY_BATCH EQUAL 0)
    set(U_BATCH 0)
  elseif(NOT U_BATCH)
    set(U_BATCH ${LV_UNITY_BATCH})
  endif()
  cmake_language(EVAL CODE "cmake_language(DEFER CALL lv_unity_apply [[${target}]] [[${U_BATCH}]])")
endfunction()

function(lv_unity_apply target batch)
  get_target_property(automoc ${target} AUTOMOC)
  get_target_property(srcs ${target} SOURCES)
  get_target_property(src_dir ${target} SOURCE_DIR)
  set(combined "")
  set(kept "")
  foreach(s IN LISTS srcs)
    get_filename_component(abs ${s} ABSOLUTE BASE_DIR ${src_dir})
    get_source_file_property(generated ${abs} GENERATED)
    get_source_file_property(skip ${abs} SKIP_UNITY_BUILD_INCLUSION)
    get_source_file_property(defs ${abs} COMPILE_DEFINITIONS)
    get_source_file_property(opts ${abs} COMPILE_OPTIONS)
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${abs})
    if(abs MATCHES "\\.cpp$" AND NOT generated AND NOT skip AND NOT defs AND NOT opts
       AND NOT rel MATCHES "^\\.\\.")
      list(APPEND combined ${rel})
    else()
      list(APPEND kept ${s})
    endif()
  endforeach()
  list(LENGTH combined count)
  if(count LESS 2)
    return()
  endif()
  # Units of near-equal size, in the sources' order.
  if(batch EQUAL 0)
    set(batch ${count})
  endif()
  math(EXPR units "(${count} + ${batch} - 1) / ${batch}")
  math(EXPR per "(${count} + ${units} - 1) / ${units}")
  set(unit_files "")
  set(index 0)
  set(unit 0)
  set(content "")
  foreach(rel IN LISTS combined)
    string(APPEND content "#include \"${rel}\"\n")
    math(EXPR index "${index} + 1")
    math(EXPR in_unit "${index} % ${per}")
    if(in_unit EQUAL 0 OR index EQUAL count)
      set(f ${CMAKE_CURRENT_BINARY_DIR}/lv_unity/${target}_${unit}.cpp)
      file(CONFIGURE OUTPUT ${f} CONTENT "// Generated by lv_unity: sources compiled as one unit.\n${content}" @ONLY)
      list(APPEND unit_files ${f})
      set(content "")
      math(EXPR unit "${unit} + 1")
    endif()
  endforeach()
  if(automoc)
    # Qt's moc finds the classes it handles by scanning the target's sources
    # and the headers beside them: the combined sources stay listed, as
    # headers, which are not compiled on their own.
    foreach(rel IN LISTS combined)
      set_source_files_properties(${PROJECT_SOURCE_DIR}/${rel} TARGET_DIRECTORY ${target}
                                  PROPERTIES HEADER_FILE_ONLY ON)
    endforeach()
    set_property(TARGET ${target} PROPERTY SOURCES ${srcs} ${unit_files})
  else()
    set_property(TARGET ${target} PROPERTY SOURCES ${kept} ${unit_files})
  endif()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
endfunction()

# lv_test_costs(<test> <seconds> [<test> <seconds>...]): the rough run time
# of slow tests of the current folder, as ctest's COST, so that a run on few
# cores starts them first instead of ending on them. Works for tests added
# here and, called after lv_module, for the ones discovered in a test
# program (ctest keeps measured times once it has run them).
function(lv_test_costs)
  set(lines "")
  while(ARGN)
    list(POP_FRONT ARGN test seconds)
    if(TEST ${test})
      set_tests_properties(${test} PROPERTIES COST ${seconds})
    else()
      string(APPEND lines "set_tests_properties([==[${test}]==] PROPERTIES COST ${seconds})\n")
    endif()
  endwhile()
  if(lines)
    set(f ${CMAKE_CURRENT_BINARY_DIR}/lv_test_costs.cmake)
    file(CONFIGURE OUTPUT ${f} CONTENT "${lines}" @ONLY)
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${f})
  endif()
endfunction()

# lv_module([DEPS targets...] [TEST_DEPS targets...] [BENCH_DEPS targets...]
#           [UNITY_BATCH n])
#
# Declares the module of the current folder: one library target named after
# the folder (kernel/geometry -> lv_kernel_geometry) from every *.cpp beside
# the CMakeLists.txt, a test program from tests/*.cpp, a benchmark program from
# bench/*.cpp and, with LV_FUZZ, one libFuzzer program per fuzz/*.cpp. A fuzz
# program with stored inputs in fuzz/regressions/<program>/ also gets a test
# that replays them. UNITY_BATCH caps the sources of one combined unit for a
# module whose sources are each costly to compile.
function(lv_module)
  cmake_parse_arguments(M "" "UNITY_BATCH" "DEPS;TEST_DEPS;BENCH_DEPS" ${ARGN})
  if(M_UNITY_BATCH)
    set(unity_batch BATCH ${M_UNITY_BATCH})
  else()
    set(unity_batch "")
  endif()
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  string(REGEX REPLACE "[/-]" "_" name "lv_${rel}")

  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    lv_unity(${name} ${unity_batch})
    lv_pch_use(${name} lv_lib_pch)
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PUBLIC ${M_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} INTERFACE ${M_DEPS})
  endif()
  set(LV_MODULE_TARGET ${name} PARENT_SCOPE)

  if(LV_BUILD_TESTS)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
    if(tests)
      add_executable(${name}_tests ${tests})
      lv_unity(${name}_tests ${unity_batch})
      lv_test_flags(${name}_tests)
      target_link_libraries(${name}_tests PRIVATE ${name} ${M_TEST_DEPS} lv_test_data
                            GTest::gtest GTest::gmock GTest::gtest_main lv_allocator)
      # LV_TEST_DATA_DIR is a std::string expression: the module's tests/data.
      file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/lv_test_data_dir.txt
           "${CMAKE_CURRENT_SOURCE_DIR}/tests/data\n")
      target_include_directories(${name}_tests PRIVATE ${PROJECT_SOURCE_DIR}/cmake)
      if(TARGET lv_test_pch)
        lv_pch_use(${name}_tests lv_test_pch)
        target_compile_options(${name}_tests PRIVATE -pthread)
      else()
        target_compile_options(${name}_tests PRIVATE -include lv_test_data.hpp)
      endif()
      target_compile_definitions(${name}_tests PRIVATE "LV_TEST_DATA_DIR=(::lv_test_data_dir())")
      gtest_discover_tests(${name}_tests DISCOVERY_TIMEOUT 120
                           PROPERTIES LABELS ${name})
      # Every part of the program's code keeps unwind info an exception can
      # find (see lv_unwind_check.cmake).
      if(CMAKE_READELF AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        add_test(NAME ${name}_tests_unwind_info
                 COMMAND ${CMAKE_COMMAND} -DREADELF=${CMAKE_READELF} -DPROGRAM=$<TARGET_FILE:${name}_tests>
                         -P ${PROJECT_SOURCE_DIR}/cmake/lv_unwind_check.cmake)
        set_tests_properties(${name}_tests_unwind_info PROPERTIES LABELS ${name})
      endif()
    endif()
  endif()

  file(GLOB benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/*.cpp)
  if(benches)
    if(LV_BUILD_BENCH)
      add_executable(${name}_bench ${benches})
    else()
      add_executable(${name}_bench EXCLUDE_FROM_ALL ${benches})
    endif()
    target_link_libraries(${name}_bench PRIVATE ${name} ${M_BENCH_DEPS}
                          benchmark::benchmark benchmark::benchmark_main lv_allocator)
    add_dependencies(benchmarks ${name}_bench)
  endif()

  file(GLOB fuzzers CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/*.cpp)
  foreach(f IN LISTS fuzzers)
    get_filename_component(fname ${f} NAME_WE)
    # Inputs a fuzz program once broke or stalled on live in
    # fuzz/regressions/<program>/ and are replayed as a test: by the fuzz
    # program itself in the fuzz build, by a plain replay program otherwise.
    # Inputs whose time a specified limit bounds (a division budget, a step
    # cap) rather than the code's own care live in its bounded/ subfolder and
    # are replayed, with a guard of their own, by the replay program only.
    set(regressions ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/regressions/${fname})
    set(inputs "")
    set(bounded "")
    if(LV_BUILD_TESTS)
      file(GLOB inputs LIST_DIRECTORIES false CONFIGURE_DEPENDS ${regressions}/*)
      file(GLOB bounded LIST_DIRECTORIES false CONFIGURE_DEPENDS ${regressions}/bounded/*)
    endif()
    if(LV_FUZZ)
      add_executable(${name}_fuzz_${fname} ${f})
      target_link_libraries(${name}_fuzz_${fname} PRIVATE ${name})
      # UBSan halts the run (no recovery): a report that lets the run go on
      # is never seen by the fuzzer.
      target_compile_options(${name}_fuzz_${fname} PRIVATE -fsanitize=fuzzer,address,undefined
                             -fno-sanitize-recover=undefined)
      target_link_options(${name}_fuzz_${fname} PRIVATE -fsanitize=fuzzer,address,undefined
                          -fno-sanitize-recover=undefined)
      if(inputs)
        add_test(NAME ${name}_fuzz_${fname}_regressions
                 COMMAND ${name}_fuzz_${fname} -timeout=${LV_FUZZ_REPLAY_SECONDS} ${inputs})
        set_tests_properties(${name}_fuzz_${fname}_regressions PROPERTIES LABELS ${name})
      endif()
    elseif(inputs OR bounded)
      add_executable(${name}_replay_${fname} ${f})
      target_link_libraries(${name}_replay_${fname} PRIVATE ${name} lv_fuzz_replay_main)
      lv_test_flags(${name}_replay_${fname})
      lv_pch_use(${name}_replay_${fname} lv_replay_pch)
      if(inputs)
        add_test(NAME ${name}_replay_${fname}
                 COMMAND ${name}_replay_${fname} --max-ms ${LV_FUZZ_REPLAY_MAX_MS} ${inputs})
        set_tests_properties(${name}_replay_${fname} PROPERTIES LABELS ${name})
      endif()
      if(bounded)
        add_test(NAME ${name}_replay_${fname}_bounded
                 COMMAND ${name}_replay_${fname} --max-ms ${LV_FUZZ_REPLAY_BOUNDED_MAX_MS} ${bounded})
        set_tests_properties(${name}_replay_${fname}_bounded PROPERTIES LABELS ${name})
      endif()
    endif()
  endforeach()
endfunction()
