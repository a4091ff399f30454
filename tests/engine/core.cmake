add_executable(engine_mutex_probe core_test_mutex_probe.cpp)
target_link_libraries(engine_mutex_probe PRIVATE tavrena_win32)

tavrena_test(test_engine_core
  SOURCES core_test_window.cpp core_test_script.cpp core_test_win32.cpp core_test_failure.cpp
  LIBS tavrena_engine tavrena_win32)
target_compile_definitions(test_engine_core PRIVATE MUTEX_PROBE="$<TARGET_FILE:engine_mutex_probe>")
add_dependencies(test_engine_core engine_mutex_probe)
