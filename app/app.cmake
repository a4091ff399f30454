# The main window, its script interface and start-up.
target_sources(tavrena_installer PRIVATE app_window.cpp script_interface.cpp uimain.cpp)
target_link_libraries(tavrena_installer PUBLIC tavrena_engine tavrena_net tavrena_platform tavrena_win32
  Boost::headers Boost::context Boost::coroutine OpenSSL::SSL OpenSSL::Crypto fmt::fmt)

# What a resource compiler would put into the program: the page archive and icon group 101.
# An object library, so that the static registration is never dropped by the linker.
add_library(tavrena_resources OBJECT resources/icon_resource.cpp)
target_include_directories(tavrena_resources PUBLIC ${CMAKE_SOURCE_DIR})
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
foreach(size 16 32 48 256)
  set(png ${CMAKE_CURRENT_BINARY_DIR}/icon_${size}.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${CMAKE_SOURCE_DIR}/ui/assets/app_icon.svg
    DEPENDS ${CMAKE_SOURCE_DIR}/ui/assets/app_icon.svg
    VERBATIM)
  list(APPEND icon_pngs ${png})
  tavrena_embed(tavrena_resources tavrena_icon_${size} ${png})
endforeach()
add_custom_target(tavrena_icons DEPENDS ${icon_pngs})
add_dependencies(tavrena_resources tavrena_icons)

set(TAVRENA_PAGE_ARCHIVE ${CMAKE_BINARY_DIR}/ui/app.archive)
tavrena_embed(tavrena_resources tavrena_page_archive ${TAVRENA_PAGE_ARCHIVE})
if(TARGET tavrena_ui_archive)
  add_dependencies(tavrena_resources tavrena_ui_archive)
endif()

add_executable(tavrena-installer main.cpp $<TARGET_OBJECTS:tavrena_resources>)
target_link_libraries(tavrena-installer PRIVATE tavrena_installer)
include(GNUInstallDirs)
install(TARGETS tavrena-installer RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
