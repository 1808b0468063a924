# Debian packages of the install rules, one per component:
#   service -> torvikd: the service, its unit, the program folder (web root, guide, demo)
#   desktop -> torvik:  the desktop program with its menu entry, icons and metadata
#   remote  -> torvik-remote: the activation endpoint with its unit, torvik-sim, torvik-opc
# Build them with `cmake --build build --target package` (or `cpack` in the build folder).
include(GNUInstallDirs)
find_program(TORVIK_GZIP gzip REQUIRED)

set(TORVIK_PACKAGE_MAINTAINER "Torvik developers <developers@torvik.example.org>")
set(TORVIK_DEBIAN_DIR ${PROJECT_SOURCE_DIR}/packaging/debian)

set(TORVIK_PACKAGE_COMPONENTS service)
if(TARGET torvik)
  list(APPEND TORVIK_PACKAGE_COMPONENTS desktop)
  add_subdirectory(${PROJECT_SOURCE_DIR}/packaging ${CMAKE_BINARY_DIR}/packaging/desktop)
endif()
if(TARGET torvik-endpoint)
  list(APPEND TORVIK_PACKAGE_COMPONENTS remote)
endif()

# The maintainer scripts of a package with a systemd unit: the account it runs with made,
# the unit enabled and started, stopped on removal, and its state folder removed on purge.
function(torvik_package_unit component package unit create_user state_folder)
  set(TORVIK_PACKAGE ${package})
  set(TORVIK_UNIT ${unit})
  set(TORVIK_CREATE_USER ${create_user})
  set(TORVIK_STATE_FOLDER ${state_folder})
  string(TOUPPER ${component} upper)
  set(scripts)
  foreach(script postinst prerm postrm)
    configure_file(${TORVIK_DEBIAN_DIR}/${script}.in
                   ${CMAKE_BINARY_DIR}/packaging/${component}/${script} @ONLY NEWLINE_STYLE UNIX)
    list(APPEND scripts ${CMAKE_BINARY_DIR}/packaging/${component}/${script})
  endforeach()
  set(CPACK_DEBIAN_${upper}_PACKAGE_CONTROL_EXTRA ${scripts} PARENT_SCOPE)
endfunction()

# Every package carries its copyright file and a changelog, compressed without a time stamp.
configure_file(${TORVIK_DEBIAN_DIR}/changelog ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY
               NEWLINE_STYLE UNIX)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/packaging/changelog.gz
                   COMMAND ${TORVIK_GZIP} -9nkf ${CMAKE_BINARY_DIR}/packaging/changelog
                   DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog
                   VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
set(CPACK_DEBIAN_SERVICE_PACKAGE_NAME torvikd)
set(CPACK_DEBIAN_DESKTOP_PACKAGE_NAME torvik)
set(CPACK_DEBIAN_REMOTE_PACKAGE_NAME torvik-remote)
foreach(component IN LISTS TORVIK_PACKAGE_COMPONENTS)
  string(TOUPPER ${component} upper)
  set(docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_DEBIAN_${upper}_PACKAGE_NAME})
  install(FILES ${TORVIK_DEBIAN_DIR}/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
          DESTINATION ${docdir} COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL ${TORVIK_PACKAGE_COMPONENTS})
set(CPACK_PACKAGE_NAME torvik)
set(CPACK_PACKAGE_VENDOR "Torvik developers")
set(CPACK_PACKAGE_CONTACT "${TORVIK_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TORVIK_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://torvik.example.org/")
# The libraries the programs link are found by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_SERVICE_PACKAGE_SECTION net)
set(CPACK_DEBIAN_SERVICE_PACKAGE_DEPENDS "adduser")
torvik_package_unit(service torvikd torvikd.service yes /var/lib/torvik)
# CPack indents the description's lines; "." stands for an empty line.
set(TORVIK_PACKAGE_ABOUT "Torvik connects, as an OPC DA client, to any number of OPC DA servers,
organises their items into a project of servers, groups and items, and
publishes every item again as a tag of its own OPC DA server and through an
OPC XML-DA 1.0 web service.
.
")
set(CPACK_DEBIAN_SERVICE_DESCRIPTION "OPC data hub service
${TORVIK_PACKAGE_ABOUT}This package holds the hub as a headless service (torvikd) with its
systemd unit, which runs it as the unprivileged user torvik, the web root with
a live page of every value, the user guide and a demo project on the built-in
simulation server.")

set(CPACK_DEBIAN_DESKTOP_PACKAGE_SECTION net)
set(CPACK_DEBIAN_DESKTOP_PACKAGE_DEPENDS "torvikd (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DESKTOP_DESCRIPTION "OPC data hub, desktop program
${TORVIK_PACKAGE_ABOUT}This package holds the desktop program (torvik): the project tree, the
live item list and the event log, with its menu entry and icons.")

set(CPACK_DEBIAN_REMOTE_PACKAGE_SECTION net)
set(CPACK_DEBIAN_REMOTE_PACKAGE_DEPENDS "adduser")
torvik_package_unit(remote torvik-remote torvik-endpoint.service no "")
set(CPACK_DEBIAN_REMOTE_DESCRIPTION "OPC data hub, servers in other processes and on other machines
${TORVIK_PACKAGE_ABOUT}This package holds the machine's activation endpoint (torvik-endpoint) with
its systemd unit, through which OPC clients here and on other machines create
servers that run in other processes; the simulation servers as a program of
their own (torvik-sim); and a command-line OPC DA client (torvik-opc).")

include(CPack)
