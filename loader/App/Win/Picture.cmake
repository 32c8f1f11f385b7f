# The picture object alone: CQLImage over the image library, with the host seam through which
# the application gives it progress, thumbnail policy and temporary names. No window code, so
# the sanitizer tree builds it for the fuzz target of opening, drawing and summarising files
# (included from loader/App there, from loader/App/Win otherwise).
set(LUMBRA_PICTURE_DIR ${CMAKE_CURRENT_LIST_DIR})
add_library(LumbraPicture STATIC
  ${LUMBRA_PICTURE_DIR}/CQLImage.cpp
  ${LUMBRA_PICTURE_DIR}/PictureDataOffset.cpp
  ${LUMBRA_PICTURE_DIR}/PictureFit.cpp
  ${LUMBRA_PICTURE_DIR}/PictureHost.cpp
  ${LUMBRA_PICTURE_DIR}/PictureText.cpp)
target_include_directories(LumbraPicture PUBLIC ${LUMBRA_PICTURE_DIR})
target_link_libraries(LumbraPicture PUBLIC LumbraImageLib LumbraDib LumbraAfxStrings ZelRegularFile)

zel_fuzz(lumbra_picture_open_fuzz
  SOURCES ${LUMBRA_PICTURE_DIR}/fuzz/PictureOpenFuzz.cpp
  LIBS LumbraPicture
  CORPUS ${PROJECT_SOURCE_DIR}/loader/Lib/Image/fuzz/files-corpus
  SECONDS 10)
