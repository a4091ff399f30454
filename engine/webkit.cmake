# The WebKitGTK window backend, and the extension that every web process loads to give the
# page its engine API. The extension sits in a folder of its own: WebKit loads every module
# of the folder it is given.
if(TAVRENA_WEBKIT)
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET gtk+-3.0 webkit2gtk-4.1 x11 wayland-client)
  pkg_check_modules(WEBKIT_EXTENSION REQUIRED IMPORTED_TARGET GLOBAL webkit2gtk-web-extension-4.1)
  include(${CMAKE_SOURCE_DIR}/tools/embed.cmake)
  include(${CMAKE_SOURCE_DIR}/tools/install_dirs.cmake)

  # Installed, the extension has a private folder of its own; the program finds it relative to
  # itself, so the prefix may move. The build tree has the same layout beside app/ (the program's
  # folder there), so a moved build tree works too; programs elsewhere in it use the folder's
  # name compiled in.
  include(GNUInstallDirs)
  set(TAVRENA_EXTENSION_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/tavrena-installer)
  tavrena_require_within_prefix(CMAKE_INSTALL_BINDIR CMAKE_INSTALL_LIBDIR)
  file(RELATIVE_PATH TAVRENA_WEBKIT_EXTENSION_RELATIVE
    /${CMAKE_INSTALL_BINDIR} /${TAVRENA_EXTENSION_INSTALL_DIR})
  set(TAVRENA_WEBKIT_EXTENSION_DIR ${CMAKE_BINARY_DIR}/${TAVRENA_EXTENSION_INSTALL_DIR})
  add_library(tavrena_webkit_extension MODULE webkit/extension.cpp webkit/fatal_log.cpp)
  set_target_properties(tavrena_webkit_extension PROPERTIES
    PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${TAVRENA_WEBKIT_EXTENSION_DIR})
  target_include_directories(tavrena_webkit_extension PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(tavrena_webkit_extension PRIVATE PkgConfig::WEBKIT_EXTENSION)

  target_sources(tavrena_engine PRIVATE
    webkit/backend.cpp webkit/extension_folder.cpp webkit/trusted_path.cpp webkit/fatal_log.cpp webkit/channel.cpp webkit/bridge.cpp
    webkit/wire.cpp webkit/page_function.cpp
    webkit/scheme.cpp webkit/window_ops.cpp webkit/x11_frames.cpp)
  tavrena_embed(tavrena_engine engine_page_api ${CMAKE_CURRENT_SOURCE_DIR}/webkit/page_api.js)
  target_link_libraries(tavrena_engine PUBLIC PkgConfig::WEBKIT)
  target_compile_definitions(tavrena_engine PRIVATE TAVRENA_HAVE_WEBKIT
    TAVRENA_WEBKIT_EXTENSION_DIR="${TAVRENA_WEBKIT_EXTENSION_DIR}"
    TAVRENA_WEBKIT_EXTENSION_RELATIVE="${TAVRENA_WEBKIT_EXTENSION_RELATIVE}"
    TAVRENA_BUILD_DIR="${CMAKE_BINARY_DIR}")
  install(TARGETS tavrena_webkit_extension LIBRARY DESTINATION ${TAVRENA_EXTENSION_INSTALL_DIR})
  add_dependencies(tavrena_engine tavrena_webkit_extension)
endif()
