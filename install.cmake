# SPDX-License-Identifier: GPL-3.0-or-later
# Everything `cmake --install` puts in place, and the files made only to be installed. Included last by the
# root CMakeLists.txt, once every target exists.
include(GNUInstallDirs)

if(QUELVO_BUILD_GUI)
  # A desktop program under the application id org.quelvo.Quelvo: the player, its lesson (found below the
  # folder the desktop entry starts it in), the icon in the hicolor theme, the lesson file type, the software
  # centres' metadata and the entry itself.
  install(TARGETS quelvo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # The display-mode guard it starts, found from the player's own folder (display/CMakeLists.txt).
  install(TARGETS quelvo-guard RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/quelvo)
  install(FILES ${PROJECT_SOURCE_DIR}/Dode/Dode.tvk DESTINATION ${CMAKE_INSTALL_DATADIR}/quelvo/Dode)
  foreach(size 16 32 48 64 128 256)
    install(FILES ${PROJECT_SOURCE_DIR}/assets/icons/quelvo-${size}.png
            DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME org.quelvo.Quelvo.png)
  endforeach()
  install(FILES ${PROJECT_SOURCE_DIR}/assets/quelvo-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
          RENAME quelvo.xml)
  # What software centres list, with this version.
  configure_file(${PROJECT_SOURCE_DIR}/assets/org.quelvo.Quelvo.metainfo.xml.in
                 ${PROJECT_BINARY_DIR}/org.quelvo.Quelvo.metainfo.xml @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/org.quelvo.Quelvo.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
  # Written at install time, so the entry names the prefix actually installed to; after the file type, whose
  # cache it brings up to date on an install straight onto the machine.
  install(CODE "
    set(ENTRY_TEMPLATE [==[${PROJECT_SOURCE_DIR}/assets/org.quelvo.Quelvo.desktop.in]==])
    set(BINDIR [==[${CMAKE_INSTALL_BINDIR}]==])
    set(DATADIR [==[${CMAKE_INSTALL_DATADIR}]==])
    include([==[${PROJECT_SOURCE_DIR}/shell/InstallDesktopEntry.cmake]==])
  ")

  # The authors' programs, beside the player.
  install(TARGETS quelvo-check quelvo-frames quelvo-handout quelvo-web quelvo-video
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

# quelvo-formula is a Python program: bin/ gets it, share/quelvo/formula/ the typesetting modules it imports
# (where it looks for them). The lesson generator in authoring/lesson/ is run by hand and by the tests, never
# installed. Its --version, installed: in the tree it reads the project() line of CMakeLists.txt itself.
install(PROGRAMS ${PROJECT_SOURCE_DIR}/authoring/formula/quelvo-formula DESTINATION ${CMAKE_INSTALL_BINDIR})
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/authoring/quelvo_version.py CONTENT "VERSION = \"@PROJECT_VERSION@\"\n"
     @ONLY)
set(formula_modules formula_notation.py formulas.py bmpfile.py slot_table.py)
list(TRANSFORM formula_modules PREPEND ${PROJECT_SOURCE_DIR}/authoring/formula/)
install(FILES ${formula_modules} ${PROJECT_BINARY_DIR}/authoring/quelvo_version.py ${PROJECT_SOURCE_DIR}/stage/slots.txt
        DESTINATION ${CMAKE_INSTALL_DATADIR}/quelvo/formula)

# The manual pages, given the project's version, for the programs this build makes.
set(man_pages quelvo-formula.1)
if(QUELVO_BUILD_GUI)
  list(APPEND man_pages quelvo.1 quelvo-check.1 quelvo-frames.1 quelvo-handout.1 quelvo-web.1 quelvo-video.1)
endif()
foreach(page IN LISTS man_pages)
  configure_file(${PROJECT_SOURCE_DIR}/docs/man/${page} ${PROJECT_BINARY_DIR}/man/${page} @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/man/${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
