# The real window's costs; run under an X server (xvfb-run).
if(TAVRENA_WEBKIT AND TARGET tavrena-installer AND TARGET tavrena_testsupport)
  add_executable(bench_webkit webkit_bench.cpp)
  target_link_libraries(bench_webkit PRIVATE tavrena_testsupport tavrena_windowsupport tavrena_engine tavrena_archive_writer)
  target_compile_definitions(bench_webkit PRIVATE
    TAVRENA_INSTALLER="$<TARGET_FILE:tavrena-installer>" TAVRENA_PAGE_ARCHIVE="${CMAKE_BINARY_DIR}/ui/app.archive")
  add_dependencies(bench_webkit tavrena-installer)
endif()
