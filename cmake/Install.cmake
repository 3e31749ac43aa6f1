# The installed layout: the program and the MCP bridge on PATH, the script helper in libexec
# (the program finds both relative to itself), and the desktop's files under share/.
# `make package` turns the same rules into a .deb with CPack.
include(GNUInstallDirs)

# The command a user types is lower case; the build folder keeps the target's name.
install(PROGRAMS $<TARGET_FILE:Quillory> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME quillory)
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_STRIP}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quillory\")
  endif()")
install(TARGETS quillory-mcp-bridge RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS quillory-script-helper RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/quillory)
install(TARGETS quillory-audio quillory-keyring LIBRARY DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/quillory)

set(QUILLORY_DATA ${CMAKE_INSTALL_DATADIR})
install(FILES ${CMAKE_SOURCE_DIR}/data/ai.quillory.Quillory-mime.xml
  DESTINATION ${QUILLORY_DATA}/mime/packages RENAME ai.quillory.Quillory.xml)
install(FILES ${CMAKE_SOURCE_DIR}/data/ai.quillory.Quillory.svg DESTINATION ${QUILLORY_DATA}/icons/hicolor/scalable/apps)
# The release's date: its commit's, or today's outside a git checkout.
execute_process(COMMAND git log -1 --format=%cs WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  OUTPUT_VARIABLE QUILLORY_RELEASE_DATE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT QUILLORY_RELEASE_DATE MATCHES "^[0-9]+-[0-9]+-[0-9]+$")
  string(TIMESTAMP QUILLORY_RELEASE_DATE "%Y-%m-%d" UTC)
endif()
configure_file(${CMAKE_SOURCE_DIR}/data/ai.quillory.Quillory.metainfo.xml.in
  ${CMAKE_BINARY_DIR}/install-data/ai.quillory.Quillory.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/install-data/ai.quillory.Quillory.metainfo.xml DESTINATION ${QUILLORY_DATA}/metainfo)

# The manual pages and the package's changelog, compressed as Debian keeps them (gzip -9n: no
# name or time in the header, so the same sources give the same bytes).
execute_process(COMMAND git log -1 --format=%cD WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
  OUTPUT_VARIABLE QUILLORY_CHANGELOG_DATE OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT QUILLORY_CHANGELOG_DATE MATCHES "^[A-Z][a-z][a-z], ")
  string(TIMESTAMP QUILLORY_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
endif()
foreach(page quillory.1 quillory-mcp-bridge.1 changelog)
  configure_file(${CMAKE_SOURCE_DIR}/data/debian/${page}.in ${CMAKE_BINARY_DIR}/install-data/${page} @ONLY)
  execute_process(COMMAND gzip -9nf ${CMAKE_BINARY_DIR}/install-data/${page} RESULT_VARIABLE gzipped)
  if(NOT gzipped EQUAL 0)
    message(FATAL_ERROR "gzip could not compress ${CMAKE_BINARY_DIR}/install-data/${page}")
  endif()
endforeach()
install(FILES ${CMAKE_BINARY_DIR}/install-data/quillory.1.gz ${CMAKE_BINARY_DIR}/install-data/quillory-mcp-bridge.1.gz
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# Debian's place for a package's copyright and, for a package of its own making, its changelog.
install(FILES ${CMAKE_SOURCE_DIR}/data/debian/copyright ${CMAKE_BINARY_DIR}/install-data/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quillory)

# The desktop file and the D-Bus service file name the installed program by its full path, and
# the prefix is known only when installing (`cmake --install --prefix` may change it), so they are
# written then. The path is quoted only when it holds a space: xdg-open's own launcher (no
# desktop environment) cannot run a quoted program.
install(CODE "
  set(program \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quillory\")
  set(QUILLORY_EXEC \"\${program}\")
  if(program MATCHES \" \")
    set(QUILLORY_EXEC \"\\\"\${program}\\\"\")
  endif()
  set(staging \"${CMAKE_BINARY_DIR}/install-data/\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${CMAKE_SOURCE_DIR}/data/ai.quillory.Quillory.desktop.in\"
    \"\${staging}/ai.quillory.Quillory.desktop\" @ONLY)
  set(QUILLORY_EXEC \"\${program}\")
  configure_file(\"${CMAKE_SOURCE_DIR}/data/ai.quillory.Quillory.service.in\"
    \"\${staging}/ai.quillory.Quillory.service\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${QUILLORY_DATA}/applications\"
    TYPE FILE FILES \"\${staging}/ai.quillory.Quillory.desktop\")
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${QUILLORY_DATA}/dbus-1/services\"
    TYPE FILE FILES \"\${staging}/ai.quillory.Quillory.service\")")

# `make package`: build/quillory_<version>_<arch>.deb, its dependencies read from the programs.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillory)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Clipboard history with text actions next to the pointer")
# Lines of at most 80 characters, as Debian's tools show them.
set(CPACK_PACKAGE_DESCRIPTION "Quillory keeps a history of everything you copy and offers text actions,
most of them run by a language model, in a small popup at the mouse pointer
that never takes the keyboard focus.")
set(CPACK_PACKAGE_VENDOR "Quillory")
set(CPACK_PACKAGE_CONTACT "Quillory <support@quillory.ai>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://quillory.ai")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the programs load without linking it, by the names of the release this is built on: the
# dependency script keeps that list beside its own, with the names that differ between releases.
execute_process(COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/install-deps.sh --list runtime
  OUTPUT_VARIABLE QUILLORY_RUNTIME_PACKAGES OUTPUT_STRIP_TRAILING_WHITESPACE
  ERROR_VARIABLE QUILLORY_RUNTIME_PROBLEM RESULT_VARIABLE QUILLORY_RUNTIME_RESULT)
if(NOT QUILLORY_RUNTIME_RESULT EQUAL 0)
  message(WARNING "The .deb will not name the libraries the program opens at first use: ${QUILLORY_RUNTIME_PROBLEM}")
  set(QUILLORY_RUNTIME_PACKAGES "")
endif()
string(REPLACE "\n" ";" QUILLORY_RUNTIME_PACKAGES "${QUILLORY_RUNTIME_PACKAGES}")
list(JOIN QUILLORY_RUNTIME_PACKAGES ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# The program names libzip's package when the library cannot be opened.
list(FILTER QUILLORY_RUNTIME_PACKAGES INCLUDE REGEX "^libzip")
if(QUILLORY_RUNTIME_PACKAGES)
  set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/Platform/Libzip.cpp APPEND PROPERTY COMPILE_DEFINITIONS
    QUILLORY_LIBZIP_PACKAGE="${QUILLORY_RUNTIME_PACKAGES}")
endif()
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "tesseract-ocr-eng, pocketsphinx-en-us, hunspell-en-us, xdg-utils, gnome-keyring")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
# The package holds only the installed programs: packing builds nothing else (the tests).
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
include(CPack)
