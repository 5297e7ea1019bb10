# The Debian package, built by "cpack -G DEB" from what cmake/Install.cmake
# installs (scripts/package.sh does the whole build). Runtime dependencies
# come from the shared libraries the programs link (dpkg-shlibdeps), so they
# follow whatever Qt the package is built against.
set(CPACK_PACKAGE_NAME tavrin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tavrin developers")
set(CPACK_PACKAGE_CONTACT "Tavrin developers <tavrin@example.org>")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://tavrin.example.org/")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "capture the VGA screen of a target device over a serial line")
# The extended description below the synopsis; cpack indents it and marks
# empty lines as Debian's control file wants.
set(CPACK_PACKAGE_DESCRIPTION [=[Tavrin captures the picture that a target device, such as an FPGA board or a
retro or embedded system, shows on its VGA output. The target answers two
one-byte requests on a serial line at 3,000,000 baud: one brings the
640 x 480 screen as palette indexes, the other the 256-entry palette. Tavrin
turns both into a 24-bit picture and saves it as BMP, PNG or any other format
Qt can write. Other targets (other frame sizes, pixel and palette formats,
requests, line rates, targets that stream frames after a sync marker) are
described by target profiles; a few common ones are shipped.

The package holds the window (tavrin), a command-line capture tool for
scripts (tavrin-capture), and a simulated target on a pseudo-terminal
(tavrin-target) for trying both without hardware.]=])

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libpng, libjpeg and libtiff are loaded only when a picture needs them, so
# dpkg-shlibdeps cannot see them: their packages are named here from their
# SONAMEs, as Debian names library packages (libtiff.so.6: libtiff6,
# libpng16.so.16: libpng16-16, libjpeg.so.62: libjpeg62-turbo).
set(tavrin_loaded_packages)
foreach(soname IN ITEMS "${TAVRIN_PNG_SONAME}" "${TAVRIN_JPEG_SONAME}" "${TAVRIN_TIFF_SONAME}")
  if(soname MATCHES "^lib([A-Za-z0-9_+-]+)\\.so\\.([0-9]+)$")
    set(name "lib${CMAKE_MATCH_1}")
    set(version "${CMAKE_MATCH_2}")
    # A name that ends in a digit takes a hyphen before the version.
    if(name MATCHES "[0-9]$")
      set(package "${name}-${version}")
    else()
      set(package "${name}${version}")
    endif()
    # libjpeg62 is provided by Debian's libjpeg62-turbo.
    if(package STREQUAL "libjpeg62")
      set(package "libjpeg62-turbo")
    endif()
    list(APPEND tavrin_loaded_packages "${package}")
  endif()
endforeach()
list(JOIN tavrin_loaded_packages ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# More formats to save to (TIFF, WebP, ...); Qt's own plug-ins cover BMP, PNG
# and JPEG. The Wayland platform plug-in lets the window skip XWayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-image-formats-plugins)
set(CPACK_DEBIAN_PACKAGE_SUGGESTS qt6-wayland)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

# The Python module, when it is built, as a package of its own (python3-tavrin):
# the window's users need no Python, and the module's users get numpy with it.
# Each package's description then begins with its own synopsis line.
if(TARGET tavrin_python)
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL tavrin python)
  set(CPACK_DEBIAN_TAVRIN_PACKAGE_NAME tavrin)
  set(CPACK_DEBIAN_TAVRIN_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION_SUMMARY}\n${CPACK_PACKAGE_DESCRIPTION}")
  unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-tavrin)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  # Built for one Python version; the named profiles and the simulated
  # target come from the main package.
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS "${TAVRIN_PYTHON_DEPENDS}, python3-numpy, tavrin (= ${PROJECT_VERSION})")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS python3-pytest)
  set(CPACK_DEBIAN_PYTHON_DESCRIPTION [=[capture a target device's screen over a serial line from Python
The Python module tavrin captures the frame buffer of a target device over a
serial line with the same code as tavrin-capture, for test benches written in
Python (pytest, cocotb). A frame's picture is a numpy array; it is saved as
the command saves it, and compared with a known-good picture (with a
tolerance and a mask) as tavrin-capture --expect compares it.]=])
endif()

include(CPack)
