if(TARGET tavrena_testsupport)
  add_executable(bench_download download_bench.cpp)
  target_link_libraries(bench_download PRIVATE tavrena_testsupport tavrena_net tavrena_platform tavrena_win32)
endif()
