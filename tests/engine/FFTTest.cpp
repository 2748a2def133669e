/*
 * Checks the FFT class against a direct O(N²) DFT for sizes 2^order from 1 to 2048, forward,
 * inverse and round trip. Seeded random complex vectors are compared bin by bin within a
 * size-dependent tolerance. Other tests read the object's public order, size, halfSize, twiddle
 * and workspace members after a call to perform, and reuse one object across changing orders. They
 * also confirm that a bad order or null data leaves the object and the data untouched.
 */
#include "engine/FFT.h"

#include <gtest/gtest.h>
#include <cmath>
#include <random>
#include <vector>

namespace
{
using Complex = FFT::Complex;

// Direct DFT with the transform's sign convention: e^(+2 pi i jk / N) forward,
// e^(-2 pi i jk / N) and 1/N inverse.
std::vector<Complex> directDft(const std::vector<Complex>& x, bool inverse)
{
    const size_t n = x.size();
    const double twoPi = 8.0 * std::atan(1.0);
    std::vector<Complex> out(n);
    for (size_t k = 0; k < n; ++k)
    {
        Complex sum;
        for (size_t j = 0; j < n; ++j)
        {
            // Reducing j*k modulo n first keeps the angle below 2π, so cos and sin stay accurate
            // for large products; for n = 8, j = 5, k = 6 the phase index is 30 % 8 = 6.
            const double angle = twoPi * (double)((j * k) % n) / (double)n;
            sum += x[j] * Complex(std::cos(angle), inverse ? -std::sin(angle) : std::sin(angle));
        }
        out[k] = inverse ? sum / (double)n : sum;
    }
    return out;
}

std::vector<Complex> randomData(size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<Complex> x(n);
    for (auto& v : x)
        v = Complex(dist(rng), dist(rng));
    return x;
}

void expectNear(const std::vector<Complex>& a, const std::vector<Complex>& b, double tolerance)
{
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < a.size(); ++k)
    {
        EXPECT_NEAR(a[k].real(), b[k].real(), tolerance) << "bin " << k;
        EXPECT_NEAR(a[k].imag(), b[k].imag(), tolerance) << "bin " << k;
    }
}

class FFTSizeTest : public ::testing::TestWithParam<int>
{
};

TEST_P(FFTSizeTest, MatchesDirectDftBothWays)
{
    const int order = GetParam();
    const size_t n = (size_t)1 << order;
    // Rounding error grows with the size, so the bound scales with n: order 11 allows 1e-12 * 2048
    // + 1e-13, about 2.05e-9, while order 0 still allows 1.1e-12.
    const double tolerance = 1e-12 * (double)n + 1e-13;
    FFT fft;

    const auto x = randomData(n, 1234u + (unsigned)order);
    auto forward = x;
    fft.perform(order, forward.data(), false);
    expectNear(forward, directDft(x, false), tolerance);

    auto inverse = x;
    fft.perform(order, inverse.data(), true);
    expectNear(inverse, directDft(x, true), tolerance);

    // Each undoes the other.
    fft.perform(order, forward.data(), true);
    expectNear(forward, x, 1e-13);
}

// Order 0 is a single point, which both directions must return unchanged.
INSTANTIATE_TEST_SUITE_P(Orders, FFTSizeTest, ::testing::Values(0, 1, 2, 3, 4, 5, 7, 11));

TEST(FFT, TwiddlesAreExactAtTheEighthTurns)
{
    FFT fft;
    std::vector<Complex> data(2048);
    fft.perform(11, data.data(), false);
    ASSERT_EQ(fft.order, 11);
    ASSERT_EQ(fft.size, 2048);
    ASSERT_EQ(fft.halfSize, 1024);
    ASSERT_EQ(fft.twiddles.size(), 2048u);
    ASSERT_EQ(fft.workspace.size(), 2048u);
    const double h = std::sqrt(2.0) * 0.5;
    const Complex exact[8] = {{1, 0}, {h, h}, {0, 1}, {-h, h}, {-1, 0}, {-h, -h}, {0, -1}, {h, -h}};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(fft.twiddles[(size_t)(i * 256)], exact[i]) << i;
    const double twoPi = 8.0 * std::atan(1.0);
    for (int k = 0; k < 2048; ++k)
    {
        EXPECT_NEAR(fft.twiddles[(size_t)k].real(), std::cos(twoPi * k / 2048), 1e-15) << k;
        EXPECT_NEAR(fft.twiddles[(size_t)k].imag(), std::sin(twoPi * k / 2048), 1e-15) << k;
    }
}

TEST(FFT, OneObjectServesChangingSizes)
{
    FFT fft;
    // The orders grow, shrink and grow again, so each call must set up state for its own size.
    for (int order : {11, 3, 11, 1, 6})
    {
        const auto x = randomData((size_t)1 << order, (unsigned)order);
        auto y = x;
        fft.perform(order, y.data(), false);
        expectNear(y, directDft(x, false), 1e-12 * (double)y.size());
        EXPECT_EQ(fft.size, 1 << order);
    }
}

TEST(FFT, RealCosineLandsInItsTwoBins)
{
    FFT fft;
    std::vector<Complex> x(64);
    const double twoPi = 8.0 * std::atan(1.0);
    for (size_t j = 0; j < x.size(); ++j)
        x[j] = Complex(std::cos(twoPi * 5.0 * (double)j / 64.0), 0.0);
    fft.perform(6, x.data(), false);
    // A real cosine of 5 cycles in 64 points splits into bins 5 and 64 - 5 = 59, each of magnitude
    // 64 / 2 = 32; every other bin is zero.
    for (size_t k = 0; k < x.size(); ++k)
        EXPECT_NEAR(std::abs(x[k]), (k == 5 || k == 59) ? 32.0 : 0.0, 1e-12) << k;
}

TEST(FFT, InvalidOrderOrDataLeavesEverythingAlone)
{
    FFT fft;
    std::vector<Complex> data(8, Complex(1.0, 2.0));
    for (int order : {-1, -100, FFT::maxOrder + 1, 31, 1000})
        fft.perform(order, data.data(), false);
    fft.perform(3, nullptr, false);
    // No refused call builds a table, so the twiddles stay empty and every value keeps (1, 2).
    EXPECT_TRUE(fft.twiddles.empty());
    for (const auto& v : data)
        EXPECT_EQ(v, Complex(1.0, 2.0));
}
} // namespace
