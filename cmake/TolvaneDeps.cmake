# The outside libraries, found once, as imported targets the folders link to. They are global, so
# that a parent project that adds ours with add_subdirectory can link any of our libraries.
set(CMAKE_FIND_PACKAGE_TARGETS_GLOBAL ON)
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(OpenCV 4 REQUIRED COMPONENTS core imgproc imgcodecs photo)
add_library(tolvane_dep_opencv INTERFACE)
target_include_directories(tolvane_dep_opencv SYSTEM INTERFACE ${OpenCV_INCLUDE_DIRS})
target_link_libraries(tolvane_dep_opencv INTERFACE ${OpenCV_LIBS})
add_library(tolvane::opencv ALIAS tolvane_dep_opencv)

pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET GLOBAL libturbojpeg)
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET GLOBAL sqlite3)
pkg_check_modules(LIBUSB REQUIRED IMPORTED_TARGET GLOBAL libusb-1.0)
pkg_check_modules(LIBUVC REQUIRED IMPORTED_TARGET GLOBAL libuvc)
add_library(tolvane::turbojpeg ALIAS PkgConfig::TURBOJPEG)
add_library(tolvane::sqlite ALIAS PkgConfig::SQLITE3)
# The real camera libraries; the stand-in camera (camsim) replaces both at link time.
add_library(tolvane::usb ALIAS PkgConfig::LIBUSB)
add_library(tolvane::uvc ALIAS PkgConfig::LIBUVC)

find_library(TOLVANE_YUV_LIB yuv REQUIRED)
find_path(TOLVANE_YUV_INCLUDE libyuv.h REQUIRED)
add_library(tolvane_dep_yuv INTERFACE)
target_include_directories(tolvane_dep_yuv SYSTEM INTERFACE ${TOLVANE_YUV_INCLUDE})
target_link_libraries(tolvane_dep_yuv INTERFACE ${TOLVANE_YUV_LIB})
add_library(tolvane::yuv ALIAS tolvane_dep_yuv)

find_package(Qt5 REQUIRED COMPONENTS Core Gui Widgets Test)
