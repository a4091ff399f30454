# The real window: runs under an X server (scripts/test.sh gives it Xvfb); skipped without one.
# The tests of the page channel and of fatal log messages need no display; the channel's probe
# runs the channel alone in a process.
if(TAVRENA_WEBKIT)
  add_executable(engine_webkit_frame_probe webkit_frame_probe.cpp)
  target_link_libraries(engine_webkit_frame_probe PRIVATE tavrena_engine)
  add_executable(engine_webkit_channel_probe webkit_channel_probe.cpp)
  target_link_libraries(engine_webkit_channel_probe PRIVATE tavrena_engine)

  tavrena_test(test_engine_webkit SERIAL
    SOURCES webkit_test.cpp webkit_channel_test.cpp webkit_fatal_log_test.cpp
    LIBS tavrena_engine tavrena_win32 tavrena_archive_writer)
  target_compile_definitions(test_engine_webkit PRIVATE
    FRAME_PROBE="$<TARGET_FILE:engine_webkit_frame_probe>"
    CHANNEL_PROBE="$<TARGET_FILE:engine_webkit_channel_probe>")
  add_dependencies(test_engine_webkit engine_webkit_frame_probe engine_webkit_channel_probe)
endif()
