tavrena_test(test_engine_values SOURCES value_test.cpp LIBS tavrena_engine)
