# What `cmake --install` puts under the prefix, for people who run a program app or write a
# service: the loader and the window library, the reference Vessa and vessa-wire, and the protocol
# library (messages, encoding, the Mach stand-in) with its headers, a pkg-config file and a CMake
# package. The package's Debian form comes from CPack (scripts/package).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(VESSA_VERSION 0.1.0)

install(TARGETS vessa-program-loader vessa-peer vessa-wire RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS vessa_window LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})

# The protocol library is three static libraries; each gets a name of ours in the library folder.
foreach(part vessa_window_messages vessa_log mach)
  install(FILES $<TARGET_FILE:${part}> DESTINATION ${CMAKE_INSTALL_LIBDIR} RENAME libvessa_protocol_${part}.a)
endforeach()

# One include folder for all of its headers: `#include "to_window.h"`, `#include <mach/mach.h>`.
set(VESSA_INCLUDE_SUBDIR vessa)
install(DIRECTORY libs/vessa-window-messages/src/ libs/vessa-log/src/ platform/mach/include/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${VESSA_INCLUDE_SUBDIR} FILES_MATCHING PATTERN "*.h")

# The prefix is found from where the file lies, so that an install under any prefix works.
file(RELATIVE_PATH VESSA_PC_TO_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
configure_file(cmake/vessa-protocol.pc.in vessa-protocol.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/vessa-protocol.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

set(VESSA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Vessa)
configure_package_config_file(cmake/VessaConfig.cmake.in VessaConfig.cmake
  INSTALL_DESTINATION ${VESSA_CMAKE_DIR}
  PATH_VARS CMAKE_INSTALL_INCLUDEDIR CMAKE_INSTALL_LIBDIR CMAKE_INSTALL_BINDIR)
write_basic_package_version_file(VessaConfigVersion.cmake VERSION ${VESSA_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/VessaConfig.cmake ${CMAKE_BINARY_DIR}/VessaConfigVersion.cmake
  DESTINATION ${VESSA_CMAKE_DIR})

# The Debian package: what the binaries link, as Debian names it (dpkg-shlibdeps), and the
# headers' own dependencies for those who build a service.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vessa)
set(CPACK_PACKAGE_VERSION ${VESSA_VERSION})
set(CPACK_PACKAGE_CONTACT "Vessa developers <vessa@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Vessa window process, reference service and protocol library")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libfmt-dev, libexpected-dev, libssl-dev, pkg-config")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
