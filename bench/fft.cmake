# FFTW is a point of comparison for the prepared FFT only; nothing outside
# this benchmark links it.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QZ_BENCH_FFTW REQUIRED IMPORTED_TARGET fftw3 fftw3f)
qz_add_bench(fft SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fft.cpp DEPS qz_fft PkgConfig::QZ_BENCH_FFTW)
