/*
 * Computes radix-2 complex transforms in place. makeTables builds the twiddle table and a
 * workspace of the transform's size. perform then runs n decimation-in-frequency butterfly passes
 * and n reordering passes. Each pass reads one of buffers[0] (the caller's data) and buffers[1]
 * (the workspace) and writes the other. The tables are rebuilt whenever the requested order
 * differs from the stored one.
 */
#include "engine/FFT.h"

#include "engine/TessalyAudioProcessor.h"

#include <cmath>

FFT::FFT() = default;

FFT::~FFT() = default;

void FFT::perform(int32_t n, Complex* data, bool inverse)
{
    if (data == nullptr || n < 0 || n > maxOrder)
        return;

    if (twiddles.empty() || order != n || workspace.empty())
        makeTables(n);

    buffers[0] = data;
    const int32_t N = size;

    // Decimation in frequency: n butterfly passes, alternating buffers.
    int from = 0;
    for (int32_t s = 0; s < n; ++s)
    {
        const Complex* in = buffers[from];
        Complex* out = buffers[1 - from];
        const int32_t b = N >> s;
        const int32_t c = b / 2;
        for (int32_t j = 0; j < N; ++j)
        {
            if (j % b < c)
                out[j] = in[j] + in[j + c];
            else
            {
                // The 64-bit product keeps N * j from overflowing for N up to 2^24. In the upper
                // half of a block d is N/2 plus a multiple of N/b, so w carries an extra half turn
                // that absorbs the sign of in[j] - in[j - c]: for N = 8, s = 0, j = 5, d is 5 and
                // w is -e^(2 pi i / 8).
                const int32_t d = (int32_t)(((int64_t)N * j / b) % N);
                // Index N - d holds the conjugate twiddle, which turns the same passes into the
                // inverse transform.
                const Complex& w = inverse ? twiddles[(size_t)((N - d) % N)] : twiddles[(size_t)d];
                out[j] = (in[j] - in[j - c]) * w;
            }
        }
        from = 1 - from;
    }

    // n reordering passes bring the result into natural order.
    for (int32_t r = 1, s = 0; s < n; ++s, r *= 2)
    {
        const Complex* in = buffers[from];
        Complex* out = buffers[1 - from];
        // With r = 1 the pass is a plain copy (base = 2k). The 2n passes are an even count, so the
        // last one writes into data and no copy back is needed.
        for (int32_t k = 0; k < halfSize; ++k)
        {
            const int32_t base = 2 * k - k % r;
            out[2 * k] = in[base];
            out[2 * k + 1] = in[base + r];
        }
        from = 1 - from;
    }

    if (inverse)
        for (int32_t j = 0; j < N; ++j)
            data[j] /= (double)N;
}

// Twiddles e^(2 pi i k / N): exact at the multiples of N / 8, the rest from
// the first octant by the symmetries of the circle.
void FFT::makeTables(int32_t n)
{
    order = n;
    size = 1 << n;
    halfSize = size / 2;
    const int32_t N = size;
    workspace.assign((size_t)N, Complex());
    twiddles.assign((size_t)N, Complex());
    buffers[1] = workspace.data();

    auto set = [this](int32_t k, double re, double im) { twiddles[(size_t)k] = Complex(re, im); };

    if (N < 8)
    {
        // Sizes 1, 2 and 4 need quarter turns only: 1, i, -1, -i.
        static const double unit[4][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
        for (int32_t k = 0; k < N; ++k)
        {
            // q is the quarter turn of index k: for N = 2, k = 1 gives q = 2, the value -1.
            const int32_t q = k * 4 / N;
            set(k, unit[q][0], unit[q][1]);
        }
        return;
    }

    const double h = std::sqrt(2.0) * 0.5;
    const int32_t e = N / 8;
    set(0, 1, 0);
    set(e, h, h);
    set(2 * e, 0, 1);
    set(3 * e, -h, h);
    set(4 * e, -1, 0);
    set(5 * e, -h, -h);
    set(6 * e, 0, -1);
    set(7 * e, h, -h);

    const int32_t quarter = N / 4;
    for (int32_t k = 1; k < e; ++k)
    {
        const double angle = 2.0 * pi * k / N;
        const double c = std::cos(angle);
        const double s = std::sin(angle);
        set(k, c, s);
        set(quarter - k, s, c);
        set(quarter + k, -s, c);
        set(2 * quarter - k, -c, s);
        set(2 * quarter + k, -c, -s);
        set(3 * quarter - k, -s, -c);
        set(3 * quarter + k, s, -c);
        set(N - k, c, -s);
    }
}
