# The pages: built with npm into the build tree, gathered into one folder and packed into the
# program's resource archive (target tavrena_ui_archive, file ui/app.archive of the build tree).
set(TAVRENA_UI_BUILD ${CMAKE_BINARY_DIR}/ui/build)
set(TAVRENA_UI_APP ${CMAKE_BINARY_DIR}/ui/app)
set(TAVRENA_UI_ARCHIVE ${CMAKE_BINARY_DIR}/ui/app.archive)
set(_ui ${CMAKE_CURRENT_SOURCE_DIR})

if(TAVRENA_BUILD_UI)
  find_program(NPM_EXECUTABLE npm REQUIRED)
  find_program(NODE_EXECUTABLE node REQUIRED)

  # npm writes this file on every install, so it is newer than the lock file it came from.
  set(_ui_installed ${_ui}/node_modules/.package-lock.json)
  add_custom_command(OUTPUT ${_ui_installed}
    COMMAND ${NPM_EXECUTABLE} ci --no-audit --no-fund
    DEPENDS ${_ui}/package.json ${_ui}/package-lock.json
    WORKING_DIRECTORY ${_ui}
    COMMENT "Installing the pages' npm packages"
    VERBATIM)

  file(GLOB_RECURSE _ui_sources CONFIGURE_DEPENDS ${_ui}/src/* ${_ui}/assets/* ${_ui}/scripts/*)
  set(_ui_built
    ${TAVRENA_UI_BUILD}/bundle.js ${TAVRENA_UI_BUILD}/bundle.js.map ${TAVRENA_UI_BUILD}/bundle.css
    ${TAVRENA_UI_BUILD}/assets/tqm_logo.png ${TAVRENA_UI_BUILD}/assets/tqm_logo_full.png
    ${TAVRENA_UI_BUILD}/assets/tqm_loader.gif)
  set(_ui_env ${CMAKE_COMMAND} -E env TAVRENA_SITE=${TAVRENA_SITE} TAVRENA_UI_BUILD=${TAVRENA_UI_BUILD})
  add_custom_command(OUTPUT ${_ui_built}
    COMMAND ${_ui_env} ${NPM_EXECUTABLE} exec --no -- rollup -c
    COMMAND ${_ui_env} ${NODE_EXECUTABLE} scripts/make-artwork.mjs
    DEPENDS ${_ui_installed} ${_ui_sources} ${_ui}/rollup.config.mjs
    WORKING_DIRECTORY ${_ui}
    COMMENT "Building the pages"
    VERBATIM)

  set(_ui_stamp ${CMAKE_BINARY_DIR}/ui/app.stamp)
  add_custom_command(OUTPUT ${_ui_stamp}
    COMMAND ${_ui_env} ${NODE_EXECUTABLE} scripts/assemble.mjs ${TAVRENA_UI_APP}
    COMMAND ${CMAKE_COMMAND} -E touch ${_ui_stamp}
    DEPENDS ${_ui_built} ${_ui}/index.htm ${_ui}/global.css ${_ui}/scripts/items.mjs
    WORKING_DIRECTORY ${_ui}
    COMMENT "Gathering the pages"
    VERBATIM)
  set(_ui_pack_from ${TAVRENA_UI_APP})
  set(_ui_pack_depends ${_ui_stamp})
else()
  # Without npm: the pages a developer built by hand, else a start page that is only a placeholder.
  if(EXISTS ${_ui}/build/app/index.htm)
    set(_ui_pack_from ${_ui}/build/app)
  else()
    set(_ui_pack_from ${_ui}/fallback)
  endif()
  file(GLOB_RECURSE _ui_pack_depends CONFIGURE_DEPENDS ${_ui_pack_from}/*)
endif()

if(TARGET tavrena-pack)
  add_custom_command(OUTPUT ${TAVRENA_UI_ARCHIVE}
    COMMAND $<TARGET_FILE:tavrena-pack> ${_ui_pack_from} ${TAVRENA_UI_ARCHIVE}
    DEPENDS tavrena-pack ${_ui_pack_depends}
    COMMENT "Packing the pages"
    VERBATIM)
  add_custom_target(tavrena_ui_archive ALL DEPENDS ${TAVRENA_UI_ARCHIVE})
endif()

# The page tests drive Chromium against the gathered pages. Tests count only once the top level
# has enabled testing, so they are added there, at its end.
function(_tavrena_ui_add_tests source build app screens)
  if(NOT TAVRENA_BUILD_TESTS)
    return()
  endif()
  add_test(NAME ui_browser_tests
    COMMAND ${CMAKE_COMMAND} -E env TAVRENA_SITE=${TAVRENA_SITE} TAVRENA_UI_BUILD=${build}
      TAVRENA_UI_APP=${app} TAVRENA_UI_SCREENSHOTS=${screens} ${NPM_EXECUTABLE} test
    WORKING_DIRECTORY ${source})
  set_tests_properties(ui_browser_tests PROPERTIES LABELS ui TIMEOUT 900)
endfunction()
if(TAVRENA_BUILD_UI)
  cmake_language(EVAL CODE "cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL _tavrena_ui_add_tests
    [[${_ui}]] [[${TAVRENA_UI_BUILD}]] [[${TAVRENA_UI_APP}]] [[${CMAKE_BINARY_DIR}/ui/screens]])")
endif()
