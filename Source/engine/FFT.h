#pragma once

#include <complex>
#include <cstdint>
#include <vector>

// Radix-2 complex FFT used to build the band-limited wavetables.  The twiddle
// table and the workspace are made by the first transform and kept for later
// transforms of the same size.
class FFT
{
public:
    using Complex = std::complex<double>;

    FFT();
    ~FFT();
    FFT(const FFT&) = delete;
    FFT& operator=(const FFT&) = delete;

    // Transforms the 2^n values of data in place.  Forward:
    // X[k] = sum_j x[j] e^(+2 pi i jk / N), unscaled; inverse:
    // x[j] = (1/N) sum_k X[k] e^(-2 pi i jk / N).  n outside 0..maxOrder
    // or a null data pointer leaves everything as it was.
    void perform(int32_t n, Complex* data, bool inverse);

    static constexpr int32_t maxOrder = 24;

    std::vector<Complex> twiddles;
    int32_t order = 0;
    int32_t size = 0;
    int32_t halfSize = 0;
    std::vector<Complex> workspace;
    Complex* buffers[2] = {nullptr, nullptr};

private:
    void makeTables(int32_t n);
};
