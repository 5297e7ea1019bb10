# Installing Tavrin like any other Linux program: the three programs, the
# window's desktop entry, icon and AppStream metainfo, the named target
# profiles, the manual pages, and the copyright and changelog. Paths follow GNUInstallDirs, so
# "cmake --install build --prefix DIR" and the Debian package agree.
include(GNUInstallDirs)
# Everything here is the main package's; the Python module (python/) is a
# component of its own, packaged as python3-tavrin.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME tavrin)
# Folders made on the way get the usual modes, whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

if(TAVRIN_WITH_QT)
  set(TAVRIN_PROGRAMS tavrin tavrin-capture tavrin-target)
else()
  set(TAVRIN_PROGRAMS tavrin-capture)
endif()
# The window's desktop entry and metainfo are named after its AppStream ID.
set(TAVRIN_APP_ID org.example.tavrin)
# share/doc/tavrin, whatever the CMake project is called.
set(TAVRIN_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/tavrin)
set(TAVRIN_DIST ${PROJECT_SOURCE_DIR}/dist)

install(TARGETS ${TAVRIN_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${TAVRIN_DIST}/${TAVRIN_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/applications)
install(FILES ${TAVRIN_DIST}/${TAVRIN_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/metainfo)

# The icon at the hicolor theme's sizes that we draw; 20 and 40 pixels are
# ours only (the window's own use) and have no folder in the theme.
foreach(size 16 24 32 48 64 96 128 256)
  install(FILES ${PROJECT_SOURCE_DIR}/res/images/tavrin-${size}.png
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/icons/hicolor/${size}x${size}/apps
          RENAME tavrin.png)
endforeach()

install(FILES ${TAVRIN_DIST}/copyright DESTINATION ${TAVRIN_INSTALL_DOCDIR})

# The named target profiles, in share/tavrin/profiles, where the programs
# look for them beside their bin folder. The build folder gets a copy in the
# same place under it, so the programs and tests run there find them too.
set(TAVRIN_PROFILES vga camera-160x120-gray camera-jpeg fpga-320x240-rgb332 lcd-320x240-rgb565 oled-128x64-mono)
set(TAVRIN_PROFILE_FILES)
foreach(profile ${TAVRIN_PROFILES})
  set(file ${TAVRIN_DIST}/profiles/${profile}.ini)
  configure_file(${file} ${PROJECT_BINARY_DIR}/share/tavrin/profiles/${profile}.ini COPYONLY)
  list(APPEND TAVRIN_PROFILE_FILES ${file})
endforeach()
install(FILES ${TAVRIN_PROFILE_FILES} DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/tavrin/profiles)

# Manual pages and the changelog are installed compressed, as Debian wants
# and man(1) reads everywhere. gzip -n leaves out the name and time stamp, so
# the same source always gives the same bytes.
find_program(TAVRIN_GZIP gzip)
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/dist)
set(TAVRIN_DOC_OUTPUTS)
function(tavrin_install_doc source destination)
  get_filename_component(name ${source} NAME)
  if(TAVRIN_GZIP)
    set(packed ${CMAKE_CURRENT_BINARY_DIR}/dist/${name}.gz)
    add_custom_command(OUTPUT ${packed}
      COMMAND sh -c "\"$0\" -9 -n -c \"$1\" > \"$2\"" ${TAVRIN_GZIP} ${source} ${packed}
      DEPENDS ${source}
      COMMENT "Compressing ${name}"
      VERBATIM)
    set(TAVRIN_DOC_OUTPUTS ${TAVRIN_DOC_OUTPUTS} ${packed} PARENT_SCOPE)
    install(FILES ${packed} DESTINATION ${destination})
  else()
    install(FILES ${source} DESTINATION ${destination})
  endif()
endfunction()

foreach(program ${TAVRIN_PROGRAMS})
  tavrin_install_doc(${TAVRIN_DIST}/man/${program}.1 ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
tavrin_install_doc(${TAVRIN_DIST}/changelog ${TAVRIN_INSTALL_DOCDIR})
# The Python module's package carries the copyright and changelog too.
if(TARGET tavrin_python)
  set(python_docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/python3-tavrin)
  install(FILES ${TAVRIN_DIST}/copyright DESTINATION ${python_docdir} COMPONENT python)
  if(TAVRIN_GZIP)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/dist/changelog.gz DESTINATION ${python_docdir} COMPONENT python)
  else()
    install(FILES ${TAVRIN_DIST}/changelog DESTINATION ${python_docdir} COMPONENT python)
  endif()
endif()
add_custom_target(tavrin-docs ALL DEPENDS ${TAVRIN_DOC_OUTPUTS})

# Each manual page must name exactly the long options its program's --help
# names (scripts/check-manpage.sh), checked on every build that changes
# either. Options that Qt adds by itself are not ours to document: --help-all
# in every program, and the generic window options in tavrin.
option(TAVRIN_CHECK_MANPAGES "Check the manual pages against each program's --help"
       ${PROJECT_IS_TOP_LEVEL})
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(TAVRIN_CHECK_MANPAGES OFF)
endif()

set(TAVRIN_QT_OPTIONS --help-all)
set(TAVRIN_QT_WINDOW_OPTIONS
  --platform --platformpluginpath --platformtheme --plugin --qmljsdebugger
  --qwindowgeometry --qwindowicon --qwindowtitle --reverse --session
  --style --stylesheet --widgetcount --display --geometry)

if(TAVRIN_CHECK_MANPAGES)
  set(checker ${PROJECT_SOURCE_DIR}/scripts/check-manpage.sh)
  set(stamps)
  foreach(program ${TAVRIN_PROGRAMS})
    set(args)
    set(ignored ${TAVRIN_QT_OPTIONS})
    if(program STREQUAL "tavrin")
      list(APPEND ignored ${TAVRIN_QT_WINDOW_OPTIONS})
    endif()
    foreach(opt ${ignored})
      list(APPEND args --ignore ${opt})
    endforeach()
    foreach(opt ${TAVRIN_PENDING_${program}})
      list(APPEND args --pending ${opt})
    endforeach()
    set(stamp ${CMAKE_CURRENT_BINARY_DIR}/dist/${program}.1.checked)
    add_custom_command(OUTPUT ${stamp}
      COMMAND bash ${checker} ${args} ${TAVRIN_DIST}/man/${program}.1
              ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:${program}>
      COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
      DEPENDS ${checker} ${TAVRIN_DIST}/man/${program}.1 ${program}
      COMMENT "Checking the manual page of ${program} against its --help"
      VERBATIM)
    list(APPEND stamps ${stamp})
  endforeach()
  add_custom_target(tavrin-check-manpages ALL DEPENDS ${stamps})
endif()

if(TAVRIN_BUILD_TESTS)
  add_test(NAME manpage_checker
           COMMAND bash ${PROJECT_SOURCE_DIR}/scripts/check-manpage-test.sh)
  set_tests_properties(manpage_checker PROPERTIES TIMEOUT 60)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/Package.cmake)
