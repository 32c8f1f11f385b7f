# The panorama engine: plain C++ over the image library, so its tests and fuzz target also run
# in the sanitizer tree (included from loader/App there, from loader/App/Win otherwise).
set(LUMBRA_PANO_DIR ${CMAKE_CURRENT_LIST_DIR})
add_library(LumbraPano STATIC ${LUMBRA_PANO_DIR}/CPanoImage.cpp)
target_include_directories(LumbraPano PUBLIC ${LUMBRA_PANO_DIR})
target_link_libraries(LumbraPano PUBLIC LumbraImageLib)
target_compile_options(LumbraPano PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O3>)

zel_test(LumbraPanoEngineTest SANITIZE
  SOURCES ${LUMBRA_PANO_DIR}/tests/PanoEngineTest.cpp ${LUMBRA_PANO_DIR}/tests/PanoSeries.cpp
  LIBS LumbraPano)
zel_fuzz(lumbra_pano_fuzz
  SOURCES ${LUMBRA_PANO_DIR}/tests/PanoFuzz.cpp
  LIBS LumbraPano
  CORPUS ${LUMBRA_PANO_DIR}/tests/pano-corpus
  SECONDS 10)
zel_bench(LumbraPanoBench
  SOURCES ${LUMBRA_PANO_DIR}/tests/PanoBench.cpp ${LUMBRA_PANO_DIR}/tests/PanoSeries.cpp
  LIBS LumbraPano)
