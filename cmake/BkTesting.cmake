# bk_add_test(<name> SOURCES <files...> LIBS <targets...>)
# One QtTest executable, registered with CTest under <name>. Tests run in the session that
# scripts/test.sh starts (Xvfb, openbox, D-Bus, gnome-keyring, dunst); a test that only needs
# offscreen rendering sets QT_QPA_PLATFORM=offscreen itself.
function(bk_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  qt_add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests/support)
  target_compile_definitions(${name} PRIVATE BK_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
  bk_warnings(${name})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300)
endfunction()
