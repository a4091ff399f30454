add_library(tavrena_archive_writer STATIC archive_writer.cpp)
target_include_directories(tavrena_archive_writer PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(tavrena_archive_writer PUBLIC lzf::lzf)

# tavrena-pack <folder> <out-file>
add_executable(tavrena-pack pack.cpp)
target_link_libraries(tavrena-pack PRIVATE tavrena_archive_writer)
