# talvero_library(<name> [DIRS <folder>...] [DEPS ...]): one static library from
# the sources directly in the listed folders (default: the current folder), so a
# new unit needs no edit here. Subfolders belong to other targets.
function(talvero_library name)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS" ${ARGN})
  if(NOT ARG_DIRS)
    set(ARG_DIRS .)
  endif()
  set(srcs)
  foreach(dir ${ARG_DIRS})
    file(GLOB found CONFIGURE_DEPENDS
         ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.c
         ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*.h)
    list(APPEND srcs ${found})
  endforeach()
  add_library(${name} STATIC ${srcs})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
endfunction()

# talvero_test(<folder> [UI] [GL] [DEPS ...]): one gtest executable per test folder.
# Tests of engine libraries run in a QCoreApplication; UI makes it a
# QApplication on the offscreen platform; GL one on an Xvfb of its own (xcb).
function(talvero_test folder)
  cmake_parse_arguments(ARG "UI;GL" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  set(exe talvero_${folder}_tests)
  add_executable(${exe} ${srcs})
  if(ARG_GL)
    set(main talvero_test_main_gl)
  elseif(ARG_UI)
    set(main talvero_test_main_ui)
  else()
    set(main talvero_test_main)
  endif()
  target_link_libraries(${exe} PRIVATE ${ARG_DEPS} ${main} talvero_test_support GTest::gtest)
  gtest_discover_tests(${exe}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
endfunction()

# talvero_shx_reader_section(<target> <folder>): the SHX reader section of the
# dashboard script, cut out into <folder>/shx_reader_section.c and included by
# the target's own C file (with its recording host functions).
function(talvero_shx_reader_section target folder)
  set(out ${folder}/shx_reader_section.c)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/scripts/scope_dashboard.c
            -DOUT=${out} "-DNAME=SHX reader" -P ${PROJECT_SOURCE_DIR}/tools/script_section.cmake
    DEPENDS ${PROJECT_SOURCE_DIR}/scripts/scope_dashboard.c
            ${PROJECT_SOURCE_DIR}/tools/script_section.cmake)
  set_source_files_properties(${out} PROPERTIES HEADER_FILE_ONLY ON)
  target_sources(${target} PRIVATE ${out})
  target_include_directories(${target} PRIVATE ${folder})
endfunction()
