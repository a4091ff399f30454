# The local deployment's update service and download host, and the maker of its working folder.
# It reuses the test fixtures (test CA, code-signing PKI, PE double), so it comes with the tests.
if(TAVRENA_BUILD_TESTS)
  add_executable(tavrena-demo-service
    demo_service/main.cpp demo_service/service.cpp demo_service/work_folder.cpp)
  target_link_libraries(tavrena-demo-service PRIVATE tavrena_testsupport tavrena_platform tavrena_win32
    Boost::json OpenSSL::SSL OpenSSL::Crypto Threads::Threads)
endif()
