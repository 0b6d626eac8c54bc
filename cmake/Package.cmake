# The Debian package (scripts/package runs `cpack -G DEB` on a Release build).
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "ostrel-config")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Marquenton")
set(CPACK_PACKAGE_CONTACT "${OSTREL_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "configuration utility for Ostrel Series network test appliances")
set(CPACK_PACKAGE_DESCRIPTION
    "A desktop tool for operators of Ostrel Series network test appliances
(OstrelCT, OstrelCX). It finds the appliances on the local network, logs in
with the device password, reads and changes their network and TCP test
settings, restarts them or returns them to factory defaults, shows their
status and test results, and upgrades their Tavrolin firmware and boot loader
from binary firmware files, also in unattended batches.

The package also holds ostrel, a command line for scripts and fleets;
ostrel-sim, simulated appliances for trying everything without hardware; and
ostrel-bfu, which makes and inspects binary firmware files.")
set(CPACK_RESOURCE_FILE_LICENSE "${CMAKE_SOURCE_DIR}/LICENSE")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${OSTREL_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${OSTREL_MAINTAINER}")
# Depends: computed by dpkg-shlibdeps from the programs' shared libraries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Owned by root, whatever user builds the package.
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
