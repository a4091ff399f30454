if(TARGET tavrena_testsupport)
  add_executable(bench_signature signature_bench.cpp)
  target_link_libraries(bench_signature PRIVATE tavrena_testsupport tavrena_platform tavrena_win32)
endif()
