target_sources(tavrena_engine PRIVATE archive.cpp)
target_link_libraries(tavrena_engine PUBLIC lzf::lzf)
