# The core layers, without the toolkit: the top-level build and the fuzz build
# (tests/fuzz) both include this file, so each source is listed once. Each
# layer is one folder of src/ and one library; it links and includes only the
# layers below it (scripts/check_layers.py checks the includes).
#
#   revenna_media     src/media: read handles of sources (raw files and
#                     devices, the container backends in src/media/image),
#                     the read-around of bad stretches, the media tree
#   revenna_engine    src/engine: the carving engine: search loop, signature
#                     matching, the rule API
#   revenna_formats   src/formats: one file per file kind or family: the
#                     kinds' rows, sizing rules and integrity checks, and the
#                     registry that lists them
#   revenna_platform  src/platform: the disk and volume queries, answered on
#                     Linux by src/platform/linux
#   revenna_service   src/service: the scan service: the only caller of the
#                     engine and the only way above it to the platform layer
#
# REVENNA_ROOT is the source tree's top folder.

find_package(PkgConfig REQUIRED)
pkg_check_modules(BLKID REQUIRED IMPORTED_TARGET blkid)
# The udisks2 backend speaks D-Bus through GDBus.
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0 gio-unix-2.0)
# The container formats (src/media/image): each library is required, so that a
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

# Sources and the media tree. raw_io.cpp is the raw file and device backend
# every opener falls back to.
set(REVENNA_MEDIA_SOURCES
  src/media/read_around.cpp
  src/media/source.cpp
  src/media/media_tree.cpp
  src/media/piece_source.cpp
  src/media/image/ewf_source.cpp
  src/media/image/open_source.cpp
  src/media/image/qcow_source.cpp
  src/media/image/split_raw_source.cpp
  src/media/image/vhdi_source.cpp
  src/media/image/vmdk_source.cpp
  src/media/raw_io.cpp)
list(TRANSFORM REVENNA_MEDIA_SOURCES PREPEND ${REVENNA_ROOT}/)
add_library(revenna_media STATIC ${REVENNA_MEDIA_SOURCES})
target_include_directories(revenna_media PUBLIC ${REVENNA_ROOT}/src)
target_link_libraries(revenna_media PRIVATE PkgConfig::IMAGE_FORMATS)

set(REVENNA_ENGINE_SOURCES
  src/engine/record.cpp
  src/engine/search_loop.cpp
  src/engine/diagnostics.cpp
  src/engine/engine_search.cpp
  src/engine/search_window.cpp
  src/engine/type_table.cpp)
list(TRANSFORM REVENNA_ENGINE_SOURCES PREPEND ${REVENNA_ROOT}/)
add_library(revenna_engine STATIC ${REVENNA_ENGINE_SOURCES})
target_link_libraries(revenna_engine PUBLIC revenna_media PRIVATE Threads::Threads)

set(REVENNA_FORMATS_SOURCES
  src/formats/archive.cpp
  src/formats/audio.cpp
  src/formats/compressed.cpp
  src/formats/database.cpp
  src/formats/document.cpp
  src/formats/elf.cpp
  src/formats/image.cpp
  src/formats/isobmff.cpp
  src/formats/jpeg_rejoin.cpp
  src/formats/jpeg_xl.cpp
  src/formats/matroska.cpp
  src/formats/media.cpp
  src/formats/registry.cpp
  src/formats/tiff.cpp)
list(TRANSFORM REVENNA_FORMATS_SOURCES PREPEND ${REVENNA_ROOT}/)
add_library(revenna_formats STATIC ${REVENNA_FORMATS_SOURCES})
# zlib inflates gzip members and PNG and ZIP data; libjpeg-turbo decodes JPEG.
target_link_libraries(revenna_formats
  PUBLIC revenna_engine revenna_media ZLIB::ZLIB
  PRIVATE PkgConfig::TURBOJPEG)

set(REVENNA_PLATFORM_SOURCES
  src/platform/linux/blkid_layout.cpp
  src/platform/linux/disk_access.cpp
  src/platform/linux/linux_disk_queries.cpp
  src/platform/linux/mount_volumes.cpp
  src/platform/linux/sysfs_disks.cpp
  src/platform/linux/udisks2_disks.cpp
  src/platform/linux/udisks2_open.cpp)
list(TRANSFORM REVENNA_PLATFORM_SOURCES PREPEND ${REVENNA_ROOT}/)
add_library(revenna_platform STATIC ${REVENNA_PLATFORM_SOURCES})
target_link_libraries(revenna_platform PUBLIC revenna_media PRIVATE PkgConfig::BLKID PkgConfig::GIO)

set(REVENNA_SERVICE_SOURCES
  src/service/enum_devices.cpp
  src/service/fs_names.cpp
  src/service/integrity.cpp
  src/service/partition_table.cpp
  src/service/recovery_writer.cpp
  src/service/extraction.cpp
  src/service/scan_service.cpp
  src/service/volume_usage.cpp)
list(TRANSFORM REVENNA_SERVICE_SOURCES PREPEND ${REVENNA_ROOT}/)
add_library(revenna_service STATIC ${REVENNA_SERVICE_SOURCES})
target_link_libraries(revenna_service
  PUBLIC revenna_formats revenna_engine revenna_media
  PRIVATE revenna_platform PkgConfig::TSK)
