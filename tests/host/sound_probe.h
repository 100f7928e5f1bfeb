// Listening to rendered sound by numbers: where tones start and stop, their pitch, the largest
// step between neighbouring samples, and how the energy spreads over frequencies.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <numbers>
#include <vector>

namespace sound_probe {

// A stretch of sound: samples [start, end).
struct Run {
  int64_t start = 0, end = 0;
};

// The stretches where |sample| exceeds `threshold`, joining those less than `gap` apart.
inline std::vector<Run> Runs(const std::vector<int16_t>& s, int threshold, int64_t gap) {
  std::vector<Run> runs;
  for (int64_t i = 0; i < int64_t(s.size()); ++i) {
    if (std::abs(int(s[size_t(i)])) <= threshold) continue;
    if (!runs.empty() && i - runs.back().end < gap) {
      runs.back().end = i + 1;
    } else {
      runs.push_back({i, i + 1});
    }
  }
  return runs;
}

// The pitch in [from, to), in Hz, from the first and last upward zero crossing, each placed
// between its two samples; 0 when fewer than two crossings.
inline double Pitch(const std::vector<int16_t>& s, int64_t from, int64_t to, int32_t rate) {
  double first = -1, last = -1;
  int periods = -1;
  for (int64_t i = std::max<int64_t>(from, 1); i < to; ++i) {
    const double a = s[size_t(i - 1)], b = s[size_t(i)];
    if (a < 0 && b >= 0) {
      last = double(i - 1) + a / (a - b);
      if (first < 0) first = last;
      ++periods;
    }
  }
  return periods > 0 ? periods * rate / (last - first) : 0;
}

// The largest |s[i] - s[i - 1]| for i in [from, to).
inline int MaxStep(const std::vector<int16_t>& s, int64_t from, int64_t to) {
  int step = 0;
  from = std::max<int64_t>(from, 1);
  to = std::min<int64_t>(to, int64_t(s.size()));
  for (int64_t i = from; i < to; ++i)
    step = std::max(step, std::abs(int(s[size_t(i)]) - int(s[size_t(i - 1)])));
  return step;
}

// The power spectrum of samples [from, to) under a Hann window, zero-padded to a power of two:
// bin k is k * rate / size Hz.
inline std::vector<double> PowerSpectrum(const std::vector<int16_t>& s, int64_t from, int64_t to) {
  size_t size = 1;
  while (size < size_t(to - from)) size <<= 1;
  std::vector<std::complex<double>> x(size);
  const double n = double(to - from);
  for (int64_t i = from; i < to; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * (double(i - from) + 0.5) / n);
    x[size_t(i - from)] = w * s[size_t(i)];
  }
  for (size_t i = 1, j = 0; i < size; ++i) {
    size_t bit = size >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  for (size_t len = 2; len <= size; len <<= 1) {
    const std::complex<double> turn = std::polar(1.0, -2 * std::numbers::pi / double(len));
    for (size_t i = 0; i < size; i += len) {
      std::complex<double> w = 1;
      for (size_t k = 0; k < len / 2; ++k, w *= turn) {
        const std::complex<double> a = x[i + k], b = w * x[i + k + len / 2];
        x[i + k] = a + b;
        x[i + k + len / 2] = a - b;
      }
    }
  }
  std::vector<double> power(size / 2 + 1);
  for (size_t k = 0; k < power.size(); ++k) power[k] = std::norm(x[k]);
  return power;
}

// The share of the power in [from, to) that lies above `hz`.
inline double ShareAbove(const std::vector<int16_t>& s, int64_t from, int64_t to, int32_t rate,
                         double hz) {
  const std::vector<double> power = PowerSpectrum(s, from, to);
  const double binHz = double(rate) / double(2 * (power.size() - 1));
  double above = 0, all = 0;
  for (size_t k = 1; k < power.size(); ++k) {
    all += power[k];
    if (double(k) * binHz > hz) above += power[k];
  }
  return all > 0 ? above / all : 0;
}

// The share of the power in [from, to), below `hz`, that lies further than `width` Hz from every
// harmonic of `pitch`: what aliasing folds down between the harmonics.
inline double ShareBetweenHarmonics(const std::vector<int16_t>& s, int64_t from, int64_t to,
                                    int32_t rate, double pitch, double width, double hz) {
  const std::vector<double> power = PowerSpectrum(s, from, to);
  const double binHz = double(rate) / double(2 * (power.size() - 1));
  double between = 0, all = 0;
  for (size_t k = 1; k < power.size() && double(k) * binHz < hz; ++k) {
    const double f = double(k) * binHz;
    all += power[k];
    const double nearest = std::max(1.0, std::round(f / pitch)) * pitch;
    if (std::abs(f - nearest) > width) between += power[k];
  }
  return all > 0 ? between / all : 0;
}

inline double Decibels(double share) {
  return 10 * std::log10(std::max(share, 1e-30));
}

}  // namespace sound_probe
