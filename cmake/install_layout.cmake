# What `cmake --install` puts under the prefix, and cpack into the package: in bin/ only
# the programs a user runs by name; tabimprt's helpers in libexec/chorix-tools/, where it
# looks for them relative to its own executable; the manual pages gzipped; the licence
# as a machine-readable copyright file and the changelog in share/doc/chorix-tools/.
set(CHORIX_MAINTAINER "Chorix tools authors <chorix-tools@chorix.example>")
set(CHORIX_DOC_DIR share/doc/chorix-tools)

install(TARGETS tabimprt chorixdb RUNTIME DESTINATION bin)
install(TARGETS doscmd pkunzip pkzip RUNTIME DESTINATION libexec/chorix-tools)
# The build tree keeps the short name; on a system PATH the name says what it upgrades.
install(TARGETS upgrade RUNTIME DESTINATION bin)
install(CODE [[
  # The manifest names files without DESTDIR.
  set(built "${CMAKE_INSTALL_PREFIX}/bin/upgrade")
  set(installed "${CMAKE_INSTALL_PREFIX}/bin/chorix-upgrade")
  file(RENAME "$ENV{DESTDIR}${built}" "$ENV{DESTDIR}${installed}")
  list(REMOVE_ITEM CMAKE_INSTALL_MANIFEST_FILES "${built}")
  list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${installed}")
]])
# A stripped install (cpack's) also drops the compilers' notes in .comment, as Debian's
# dh_strip does.
install(CODE "set(chorix_strip \"${CMAKE_STRIP}\")")
install(CODE [[
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
      if(file MATCHES "/(bin|libexec/chorix-tools)/[^/]+$")
        execute_process(COMMAND "${chorix_strip}" --remove-section=.comment "$ENV{DESTDIR}${file}" COMMAND_ERROR_IS_FATAL ANY)
      endif()
    endforeach()
  endif()
]])

# gzip -n: no name or time stamp inside, so the same page gives the same bytes.
find_program(GZIP_PROGRAM gzip REQUIRED)
function(chorix_gzip source target)
  add_custom_command(OUTPUT ${target} COMMAND ${GZIP_PROGRAM} -9nc ${source} > ${target} DEPENDS ${source}
                     VERBATIM)
endfunction()

# Every manual page in man/, whichever program it belongs to.
file(GLOB man_pages CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/man/*.1)
set(gzipped_pages "")
foreach(page ${man_pages})
  get_filename_component(name ${page} NAME)
  chorix_gzip(${page} ${CMAKE_BINARY_DIR}/man/${name}.gz)
  list(APPEND gzipped_pages ${CMAKE_BINARY_DIR}/man/${name}.gz)
endforeach()
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/man ${CMAKE_BINARY_DIR}/doc)
install(FILES ${gzipped_pages} DESTINATION share/man/man1)

# The copyright file: the licence's permission text as the Expat licence, each line
# indented by a blank and an empty line written " .".
function(chorix_licence_text licence first_words out)
  string(FIND "${licence}" "${first_words}" body_start)
  string(SUBSTRING "${licence}" ${body_start} -1 body)
  string(STRIP "${body}" body)
  string(REPLACE "\n\n" "\n.\n" body "${body}")
  string(REPLACE "\n" "\n " body " ${body}")
  set(${out} "${body}" PARENT_SCOPE)
endfunction()
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _ "${licence}")
set(CHORIX_COPYRIGHT "${CMAKE_MATCH_1}")
chorix_licence_text("${licence}" "Permission is hereby granted" CHORIX_LICENSE_BODY)
# The static libzip's terms, which tabimprt, pkunzip and pkzip then hold, as a paragraph
# of its own.
set(CHORIX_EMBEDDED_LICENCES "")
if(CHORIX_LIBZIP_STATIC)
  file(READ ${CHORIX_STATIC_LIBZIP_DIR}/LICENSE libzip_licence)
  file(STRINGS ${CHORIX_STATIC_LIBZIP_DIR}/SOURCE libzip_source)
  string(REGEX MATCH "Copyright \\(C\\) [^\n]*" libzip_copyright "${libzip_licence}")
  chorix_licence_text("${libzip_licence}" "Redistribution and use" libzip_body)
  string(CONCAT CHORIX_EMBEDDED_LICENCES "\n\nLicense: BSD-3-Clause\n${libzip_body}\n"
         "Comment: tabimprt, pkunzip and pkzip are linked with libzip, static (Debian source\n"
         " package ${libzip_source}): ${libzip_copyright}.")
endif()
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${CMAKE_BINARY_DIR}/doc/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/doc/changelog @ONLY)
chorix_gzip(${CMAKE_BINARY_DIR}/doc/changelog ${CMAKE_BINARY_DIR}/doc/changelog.gz)
add_custom_target(chorix_install_files ALL DEPENDS ${gzipped_pages} ${CMAKE_BINARY_DIR}/doc/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/doc/copyright ${CMAKE_BINARY_DIR}/doc/changelog.gz DESTINATION ${CHORIX_DOC_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/lintian-overrides DESTINATION share/lintian/overrides
        RENAME chorix-tools)
