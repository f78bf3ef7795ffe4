# `cpack -G DEB` in the build folder: a Debian package of what cmake/Install.cmake
# installs, under /usr. Its dependencies come from dpkg-shlibdeps, so they are
# the packages of the libraries the programs really link, as apt knows them.
set(CPACK_PACKAGE_NAME rongfan)
set(CPACK_PACKAGE_VENDOR "榕帆")
set(CPACK_PACKAGE_CONTACT "榕帆 maintainers <maintainers@rongfan.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "shop analysis for Taobao and Tmall sellers (榕帆)")
# Lines of at most 80 columns, as the Debian control file wants them.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
       "Type a shop's address, log in inside the embedded browser, and the tool lists"
       "every item of the shop: title, price, collections, 30-day deals, 30-day"
       "received goods, reviews, item and picture addresses. It saves the list as an"
       "HTML report, JSON, CSV or an Excel workbook, shows the shop at a glance, keeps"
       "every run in a local history and follows many shops over time. rongfan-cli"
       "does the same without a window; rongfan-demo shows both against a simulated"
       "marketplace installed with them.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://rongfan.example/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Chinese text needs a CJK font; links open through xdg-open; Qt's own dialog
# texts come in Chinese from its translations.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, xdg-utils, qt6-translations-l10n")
include(CPack)
