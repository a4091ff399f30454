target_sources(tavrena_engine PRIVATE value.cpp value_json.cpp utf.cpp)
target_link_libraries(tavrena_engine PUBLIC Boost::json)
