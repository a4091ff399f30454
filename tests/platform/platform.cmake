tavrena_test(test_platform
  SOURCES registry_test.cpp text_test.cpp process_test.cpp paths_test.cpp stack_test.cpp
  LIBS tavrena_platform tavrena_net tavrena_engine Boost::context)
