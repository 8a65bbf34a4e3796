# The core layers, without the toolkit: the top-level build and the fuzz build
# (tests/fuzz) both include this file, so each source is listed once. Every
# layer links only the layers below it; a call upwards fails to link.
#
#   revenna_media     read handles of sources (raw files and devices, the
#                     container backends) and the media tree's records
#   revenna_engine    the carving engine: search loop, type table, rules
#   revenna_platform  the Linux disk and volume queries
#   revenna_service   the scan service: the only caller of the engine and the
#                     only way above it to the platform layer
#
# REVENNA_ROOT is the source tree's top folder.

find_package(PkgConfig REQUIRED)
pkg_check_modules(BLKID REQUIRED IMPORTED_TARGET blkid)
# The container formats (src/rvn/image): each library is required, so that a
# build without one fails here instead of reading such files as raw bytes.
# nettle checks the media against the hashes an evidence file stores.
pkg_check_modules(IMAGE_FORMATS REQUIRED IMPORTED_TARGET
  libewf libvhdi libvmdk libqcow libbfio nettle)
# The Sleuth Kit reads a partition's file system: its name and usage, and
# the names, folders and dates of the files it holds.
pkg_check_modules(TSK REQUIRED IMPORTED_TARGET tsk)
find_package(Threads REQUIRED)
# zlib inflates gzip members to find where they end, and checks PNG and ZIP
# members; libjpeg-turbo checks JPEG integrity.
find_package(ZLIB REQUIRED)
pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)

# Sources and the media tree. raw_io.cpp is the platform's half of the source
# table (the raw file/device backend every opener falls back to).
set(REVENNA_MEDIA_SOURCES
  src/rvn/rvn_rescue.cpp
  src/rvn/rvn_source.cpp
  src/rvn/rvn_tree.cpp
  src/rvn/image/ewf_source.cpp
  src/rvn/image/open_source.cpp
  src/rvn/image/qcow_source.cpp
  src/rvn/image/split_raw_source.cpp
  src/rvn/image/vhdi_source.cpp
  src/rvn/image/vmdk_source.cpp
  src/rvn/linux/raw_io.cpp)
list(TRANSFORM REVENNA_MEDIA_SOURCES PREPEND ${REVENNA_ROOT}/)
add_library(revenna_media STATIC ${REVENNA_MEDIA_SOURCES})
target_include_directories(revenna_media PUBLIC ${REVENNA_ROOT}/src)
target_link_libraries(revenna_media PRIVATE PkgConfig::IMAGE_FORMATS)

set(REVENNA_ENGINE_SOURCES
  src/engine/record.cpp
  src/engine/rules_archive.cpp
  src/engine/rules_audio.cpp
  src/engine/rules_compressed.cpp
  src/engine/rules_database.cpp
  src/engine/rules_document.cpp
  src/engine/rules_elf.cpp
  src/engine/rules_image.cpp
  src/engine/rules_isobmff.cpp
  src/engine/rules_matroska.cpp
  src/engine/rules_media.cpp
  src/engine/rules_tiff.cpp
  src/engine/search_loop.cpp
  src/engine/search_main.cpp
  src/engine/search_window.cpp
  src/engine/type_table.cpp)
list(TRANSFORM REVENNA_ENGINE_SOURCES PREPEND ${REVENNA_ROOT}/)
add_library(revenna_engine STATIC ${REVENNA_ENGINE_SOURCES})
target_link_libraries(revenna_engine PUBLIC revenna_media PRIVATE Threads::Threads ZLIB::ZLIB)

set(REVENNA_PLATFORM_SOURCES
  src/rvn/linux/blkid_layout.cpp
  src/rvn/linux/disk_access.cpp
  src/rvn/linux/linux_disk_queries.cpp
  src/rvn/linux/mount_volumes.cpp
  src/rvn/linux/sysfs_disks.cpp)
list(TRANSFORM REVENNA_PLATFORM_SOURCES PREPEND ${REVENNA_ROOT}/)
add_library(revenna_platform STATIC ${REVENNA_PLATFORM_SOURCES})
target_link_libraries(revenna_platform PUBLIC revenna_media PRIVATE PkgConfig::BLKID)

set(REVENNA_SERVICE_SOURCES
  src/rvn/enum_devices.cpp
  src/rvn/fs_names.cpp
  src/rvn/integrity.cpp
  src/rvn/partition_table.cpp
  src/rvn/recovery_writer.cpp
  src/rvn/rvn_image.cpp
  src/rvn/rvn_info.cpp
  src/rvn/volume_usage.cpp)
list(TRANSFORM REVENNA_SERVICE_SOURCES PREPEND ${REVENNA_ROOT}/)
add_library(revenna_service STATIC ${REVENNA_SERVICE_SOURCES})
target_link_libraries(revenna_service
  PUBLIC revenna_engine revenna_media
  PRIVATE revenna_platform PkgConfig::TSK PkgConfig::TURBOJPEG ZLIB::ZLIB)
