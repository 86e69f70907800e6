# Installation on Linux, in the directories of GNUInstallDirs, and the
# packages CPack makes of it (scripts/package-linux). Three components, one
# Debian package each:
#   runtime      libquorvane1     <libdir>/libQuorvane.so.1.1.0 and its SONAME
#                                 link libQuorvane.so.1
#   development  libquorvane-dev  <libdir>/libQuorvane.so, <includedir>/quorvane.h,
#                                 <libdir>/pkgconfig/quorvane.pc and the CMake
#                                 package <libdir>/cmake/Quorvane/ (Quorvane::Quorvane)
#   host         quorvane         <bindir>/quorvane, the command-line host;
#                                 <datadir>/quorvane/: the shipped test.ini and
#                                 Lib/ with the template; and the installed
#                                 host's home <sysconfdir>/quorvane/ (for the
#                                 prefix /usr /etc/quorvane/, a conffile):
#                                 test.ini and Lib, a link to the template's
# The .tar.gz holds all three. Each package's Debian documents
# (share/doc/<package>/) are installed only into its package.
include(CMakePackageConfigHelpers)

set(QUORVANE_DEB_RUNTIME libquorvane${PROJECT_VERSION_MAJOR})
set(QUORVANE_DEB_DEVELOPMENT libquorvane-dev)
set(QUORVANE_DEB_HOST quorvane)
set(QUORVANE_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Quorvane)

install(TARGETS Quorvane EXPORT QuorvaneTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime
          NAMELINK_COMPONENT development)
install(FILES ${PROJECT_SOURCE_DIR}/include/quorvane.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
install(EXPORT QuorvaneTargets NAMESPACE Quorvane::
        DESTINATION ${QUORVANE_CMAKE_PACKAGE_DIR} COMPONENT development)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QuorvaneConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_SOURCE_DIR}/cmake/QuorvaneConfig.cmake
              ${PROJECT_BINARY_DIR}/QuorvaneConfigVersion.cmake
        DESTINATION ${QUORVANE_CMAKE_PACKAGE_DIR} COMPONENT development)

# quorvane.pc names the prefix it lands in, which `cmake --install --prefix`
# may set after the configure: the prefix is filled in at install time.
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(QUORVANE_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(QUORVANE_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
set(QUORVANE_PC_PREFIX "@QUORVANE_PC_PREFIX@")
configure_file(${PROJECT_SOURCE_DIR}/cmake/quorvane.pc.in ${PROJECT_BINARY_DIR}/quorvane.pc.in @ONLY)
install(CODE "set(QUORVANE_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  configure_file(\"${PROJECT_BINARY_DIR}/quorvane.pc.in\" \"${PROJECT_BINARY_DIR}/quorvane.pc\" @ONLY)"
  COMPONENT development)
install(FILES ${PROJECT_BINARY_DIR}/quorvane.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

if(TARGET quorvane)
  install(TARGETS quorvane RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT host)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/Lib
          DESTINATION ${CMAKE_INSTALL_DATADIR}/quorvane COMPONENT host)
  install(FILES ${PROJECT_BINARY_DIR}/tools/host/test.ini
          DESTINATION ${CMAKE_INSTALL_DATADIR}/quorvane COMPONENT host)
  # The installed host's home: test.ini, and Lib as a link to the template's
  # directory. For the prefix /usr it is /etc/quorvane, as Debian wants it;
  # for any other below the prefix, so that `cmake --install --prefix` takes
  # it along. The host finds it from its own place by the relative path
  # from the bindir, so that an unpacked package or a moved tree serves too.
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(QUORVANE_HOME_DESTINATION /etc/quorvane)
    set(home_full /etc/quorvane)
  else()
    set(QUORVANE_HOME_DESTINATION ${CMAKE_INSTALL_SYSCONFDIR}/quorvane)
    set(home_full ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_SYSCONFDIR}/quorvane)
    if(IS_ABSOLUTE "${CMAKE_INSTALL_SYSCONFDIR}")
      set(home_full ${CMAKE_INSTALL_SYSCONFDIR}/quorvane)
    endif()
  endif()
  file(RELATIVE_PATH home_from_bin ${CMAKE_INSTALL_FULL_BINDIR} ${home_full})
  # Lib: for /etc a link by the absolute path, as Debian wants a link from
  # one top-level directory to another; else a relative one, which leads to
  # the template of its own tree wherever the tree is put.
  if(QUORVANE_HOME_DESTINATION STREQUAL "/etc/quorvane")
    set(lib_from_home ${CMAKE_INSTALL_FULL_DATADIR}/quorvane/Lib)
  else()
    file(RELATIVE_PATH lib_from_home ${home_full} ${CMAKE_INSTALL_FULL_DATADIR}/quorvane/Lib)
  endif()
  target_compile_definitions(quorvane PRIVATE QUORVANE_INSTALLED_HOME="${home_from_bin}")
  install(FILES ${PROJECT_BINARY_DIR}/tools/host/test.ini
          DESTINATION ${QUORVANE_HOME_DESTINATION} COMPONENT host)
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/installed_home)
  file(REMOVE ${PROJECT_BINARY_DIR}/installed_home/Lib)
  file(CREATE_LINK ${lib_from_home} ${PROJECT_BINARY_DIR}/installed_home/Lib SYMBOLIC)
  install(FILES ${PROJECT_BINARY_DIR}/installed_home/Lib
          DESTINATION ${QUORVANE_HOME_DESTINATION} COMPONENT host)
  file(WRITE ${PROJECT_BINARY_DIR}/debian/host/conffiles "/etc/quorvane/test.ini\n")
endif()

# --- The Debian documents of each package ----------------------------------------
# copyright (LICENSE) and changelog.gz (the release notes as a Debian
# changelog; the packages are native, their version is the library's).
# Dated as the commit the build comes from, so that a rebuild gives the
# same bytes.
string(TIMESTAMP QUORVANE_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} log -1 --format=%cD
                  OUTPUT_VARIABLE commit_date OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET
                  RESULT_VARIABLE date_status)
  if(date_status EQUAL 0 AND commit_date)
    set(QUORVANE_CHANGELOG_DATE "${commit_date}")
  endif()
endif()
set(QUORVANE_DEB_MAINTAINER "The Quorvane developers <developers@quorvane.example>")
set(changelog_text "quorvane (${PROJECT_VERSION}) stable; urgency=medium\n\n  * Release ${PROJECT_VERSION}, built from commit ${QUORVANE_COMMIT}.\n\n -- ${QUORVANE_DEB_MAINTAINER}  ${QUORVANE_CHANGELOG_DATE}\n")
file(WRITE ${PROJECT_BINARY_DIR}/debian/changelog "${changelog_text}")
# gzip -9n, as Debian compresses it: no name or time stamp in the header.
execute_process(COMMAND gzip -9nc ${PROJECT_BINARY_DIR}/debian/changelog
                OUTPUT_FILE ${PROJECT_BINARY_DIR}/debian/changelog.gz RESULT_VARIABLE gzip_status)
if(NOT gzip_status EQUAL 0)
  message(FATAL_ERROR "gzip could not compress ${PROJECT_BINARY_DIR}/debian/changelog")
endif()
# The library's package lets the loader's cache be rebuilt by a trigger.
file(WRITE ${PROJECT_BINARY_DIR}/debian/triggers "activate-noawait ldconfig\n")
foreach(component runtime development host)
  string(TOUPPER ${component} upper)
  set(package ${QUORVANE_DEB_${upper}})
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package}
          RENAME copyright COMPONENT ${component} EXCLUDE_FROM_ALL)
  install(FILES ${PROJECT_BINARY_DIR}/debian/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component}
          EXCLUDE_FROM_ALL)
endforeach()

# --- CPack: the .deb packages and the .tar.gz --------------------------------------
# The packages are this project's, not those of a project that includes it.
if(NOT QUORVANE_TOP_LEVEL)
  return()
endif()
# The Debian architecture of the target (arm64 in a cross build), from the
# compiler's multiarch triplet.
execute_process(COMMAND dpkg-architecture -t${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
                OUTPUT_VARIABLE QUORVANE_DEB_ARCH OUTPUT_STRIP_TRAILING_WHITESPACE
                ERROR_QUIET RESULT_VARIABLE arch_status)
if(NOT arch_status EQUAL 0 OR NOT QUORVANE_DEB_ARCH)
  set(QUORVANE_DEB_ARCH "")
endif()

set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VENDOR "The Quorvane developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# Every generator installs below its staging directory, the host's home in
# /etc included (never into the machine's own /etc).
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB TGZ)
set(CPACK_PACKAGE_FILE_NAME Quorvane-${PROJECT_VERSION}-linux-${CMAKE_SYSTEM_PROCESSOR})
# The archive holds every component, laid out as the packages lay them out.
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
set(CPACK_COMPONENTS_ALL runtime development host)

set(CPACK_DEB_COMPONENT_INSTALL ON)
# Descriptions: the synopsis, then paragraphs that CPack indents.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUORVANE_DEB_MAINTAINER}")
if(QUORVANE_DEB_ARCH)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${QUORVANE_DEB_ARCH})
endif()
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The packages of libcurl, jsoncpp, tinyxml2, the C and C++ libraries, as
# dpkg-shlibdeps finds them from the libraries the binaries need.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${QUORVANE_DEB_RUNTIME})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# Its shlibs: a program linked against libQuorvane.so.1 depends on this
# package at this version or later.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/triggers)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
"XML declaration document of a VAT return - shared library
Quorvane fetches the eight report tables of one VAT return of a general
taxpayer from the tax-declaration web service over HTTPS and writes them
into the XML declaration document that a tax-filing host program files.

This package holds the shared library libQuorvane.so.1.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${QUORVANE_DEB_DEVELOPMENT})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${QUORVANE_DEB_RUNTIME} (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
"XML declaration document of a VAT return - development files
Quorvane fetches the eight report tables of one VAT return of a general
taxpayer from the tax-declaration web service over HTTPS and writes them
into the XML declaration document that a tax-filing host program files.

This package holds the C header quorvane.h, the link libQuorvane.so, the
pkg-config file quorvane.pc and the CMake package Quorvane.")
set(CPACK_DEBIAN_HOST_PACKAGE_NAME ${QUORVANE_DEB_HOST})
set(CPACK_DEBIAN_HOST_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_HOST_PACKAGE_DEPENDS "${QUORVANE_DEB_RUNTIME} (= ${PROJECT_VERSION})")
# The home's test.ini is the administrator's to edit: an upgrade keeps it.
if(QUORVANE_HOME_DESTINATION STREQUAL "/etc/quorvane")
  set(CPACK_DEBIAN_HOST_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/host/conffiles)
endif()
set(CPACK_DEBIAN_HOST_DESCRIPTION
"XML declaration document of a VAT return - command-line host
Quorvane fetches the eight report tables of one VAT return of a general
taxpayer from the tax-declaration web service over HTTPS and writes them
into the XML declaration document that a tax-filing host program files.

This package holds the command-line host quorvane, the declaration
template and a commented test.ini, and the host's home /etc/quorvane:
its test.ini and Lib, a link to the template's directory.")
include(CPack)
