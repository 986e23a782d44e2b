/*
 * Times single calls of the math library's rotation, curve and matrix routines. The rotation
 * benchmarks walk through a table of 1,024 matrices prepared outside the timed loop, while the
 * curve and multiply ones use fixed inputs. Each result goes to DoNotOptimize, without which the
 * compiler could drop the call.
 */
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "core/MathLib.h"

namespace {

std::vector<Mat3> RandomRotations(size_t n) {
    // The fixed seed gives every run and every benchmark the same matrices, so timings stay
    // comparable.
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> d(-3.0f, 3.0f);
    std::vector<Mat3> out(n);
    for (Mat3& m : out) {
        Mat3FromEuler(d(rng), d(rng), d(rng), m);
    }
    return out;
}

void BM_QuatFromMat3(benchmark::State& state) {
    const auto mats = RandomRotations(1024);
    size_t i = 0;
    Quat q;
    for (auto _ : state) {
        // The mask wraps the index only because the table size is a power of two: 1024 & 1023 is
        // 0.
        QuatFromMat3(mats[i++ & 1023], q);
        benchmark::DoNotOptimize(q);
    }
}
BENCHMARK(BM_QuatFromMat3);

void BM_Mat3Orthonormalize(benchmark::State& state) {
    auto mats = RandomRotations(1024);
    for (Mat3& m : mats) m.m[1] += 0.01f;  // slightly skewed, as after integration
    size_t i = 0;
    for (auto _ : state) {
        // The routine works in place, so each pass takes a fresh skewed copy; otherwise later
        // passes would be handed an already corrected matrix.
        Mat3 m = mats[i++ & 1023];
        Mat3Orthonormalize(m);
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_Mat3Orthonormalize);

void BM_OrthonormalizeBasis(benchmark::State& state) {
    auto mats = RandomRotations(1024);
    for (Mat3& m : mats) m.m[1] += 0.01f;
    size_t i = 0;
    for (auto _ : state) {
        Mat3 m = mats[i++ & 1023];
        OrthonormalizeBasis(m);
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_OrthonormalizeBasis);

void BM_HermitePosition(benchmark::State& state) {
    const HermiteSegment seg{{1, 2, 3}, {40, -1, 70}, {5, 3, -2}, {-1, 0, 40}};
    float t = 0;
    Vec3 v;
    for (auto _ : state) {
        HermitePosition(seg, t, v);
        benchmark::DoNotOptimize(v);
        t += 0.001f;
        if (t > 1) t = 0;
    }
}
BENCHMARK(BM_HermitePosition);

void BM_Mat4Multiply(benchmark::State& state) {
    Mat4 a, b;
    Mat4FromEuler(0.3f, 1.2f, -0.4f, a);
    Mat4FromEuler(-0.7f, 0.2f, 2.4f, b);
    b(3, 0) = 4;
    b(3, 2) = -9;
    Mat4 out;
    for (auto _ : state) {
        Mat4Multiply(a, b, out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Mat4Multiply);

}  // namespace
