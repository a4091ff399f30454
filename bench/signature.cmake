add_executable(bench_signature signature_bench.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/pe_fixture.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/signing.cpp
  ${CMAKE_SOURCE_DIR}/tests/support/test_pki.cpp)
target_link_libraries(bench_signature PRIVATE tavrena_platform tavrena_win32 OpenSSL::Crypto)
