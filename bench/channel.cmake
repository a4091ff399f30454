# The page channel under a flood of silent peers, run alone in the channel probe; needs no display.
if(TARGET tavrena_testsupport AND TARGET engine_webkit_channel_probe)
  add_executable(bench_channel channel_bench.cpp)
  target_link_libraries(bench_channel PRIVATE tavrena_testsupport)
  target_compile_definitions(bench_channel PRIVATE CHANNEL_PROBE="$<TARGET_FILE:engine_webkit_channel_probe>")
  add_dependencies(bench_channel engine_webkit_channel_probe)
endif()
