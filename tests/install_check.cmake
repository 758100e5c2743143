# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a fresh prefix and checks that the desktop finds everything where it looks.
# Run with -DBUILD_DIR=... -DPREFIX=...
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX} RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(path bin/quelvo libexec/quelvo/quelvo-guard share/quelvo/Dode/Dode.tvk share/icons/hicolor/32x32/apps/org.quelvo.Quelvo.png
             share/icons/hicolor/256x256/apps/org.quelvo.Quelvo.png share/applications/org.quelvo.Quelvo.desktop
             bin/quelvo-formula share/quelvo/formula/formula_notation.py
             share/mime/packages/quelvo.xml share/man/man1/quelvo.1
             bin/quelvo-web share/man/man1/quelvo-web.1 bin/quelvo-video share/man/man1/quelvo-video.1)
  if(NOT EXISTS ${PREFIX}/${path})
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
file(READ ${PREFIX}/share/applications/org.quelvo.Quelvo.desktop entry)
foreach(line "Name=Quelvo" "Exec=\"${PREFIX}/bin/quelvo\" %f" "Path=${PREFIX}/share/quelvo" "Icon=org.quelvo.Quelvo"
             "MimeType=application/x-quelvo-lesson;")
  string(FIND "${entry}" "${line}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the desktop entry lacks '${line}':\n${entry}")
  endif()
endforeach()
# The installed formula tool finds its modules beside the installed data, not in the source tree.
execute_process(COMMAND ${PREFIX}/bin/quelvo-formula --slot 3 --step 1 -o ${PREFIX}/Im3.png "x^2"
                RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE errors)
if(NOT result EQUAL 0 OR NOT EXISTS ${PREFIX}/Im3.png)
  message(FATAL_ERROR "the installed quelvo-formula does not run: ${result}\n${errors}")
endif()
file(REMOVE_RECURSE ${PREFIX})
