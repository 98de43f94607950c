# The Debian package: `cpack -G DEB` in a build configured with CMAKE_INSTALL_PREFIX=/usr.
set(CPACK_PACKAGE_NAME orvanta)
set(CPACK_PACKAGE_VENDOR "Orvanta")
set(CPACK_PACKAGE_CONTACT "Orvanta maintainers <maintainers@users.noreply.c-seed-4ebab7d6.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "telemetry decoder for the XW-3 (CAS-9) amateur satellite")
set(CPACK_PACKAGE_DESCRIPTION
    "Orvanta decodes the telemetry beacons of XW-3 (CAS-9) from a KISS server over
TCP, from its own daily KISS logs (.kss) and from SatNOGS frame exports,
charts the 62 channels and exports them as CSV, a text report or a PNG
snapshot. orvanta-decode is the headless decoder.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION hamradio)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps names the Qt, libstdc++ and libc packages the binaries link; the xcb and
# offscreen plugins come with libqt6gui6, further platform plugins with qt6-qpa-plugins;
# ca-certificates is the CA store that Qt Network's TLS support reads.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, ca-certificates")

include(CPack)
