#pragma once
// Figures of several rounds: min / median / max, and the ratio of two medians.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

struct Spread {
  double min = 0, median = 0, max = 0;
};

inline Spread SpreadOf(std::vector<double> v) {
  Spread s;
  if (v.empty()) return s;
  std::sort(v.begin(), v.end());
  s.min = v.front();
  s.max = v.back();
  const size_t n = v.size();
  s.median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  return s;
}

// The value at fraction q (0..1) of the sorted samples.
inline double Quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, size_t(q * double(v.size())));
  return v[i];
}

// "label: min a / median b / max c unit"
inline void PrintSpread(const char* label, const std::vector<double>& v, const char* unit,
                        const char* format = "%.2f") {
  const Spread s = SpreadOf(v);
  const std::string f = std::string("%-46s min ") + format + " / median " + format + " / max " +
                        format + " %s (%zu rounds)\n";
  std::printf(f.c_str(), label, s.min, s.median, s.max, unit, v.size());
}

// Ratio of the medians of ours to theirs.
inline double MedianRatio(const std::vector<double>& ours, const std::vector<double>& theirs) {
  const double t = SpreadOf(theirs).median;
  return t > 0 ? SpreadOf(ours).median / t : 0;
}

// Ours over theirs round by round (the two measured next to each other): a
// drift of the machine between rounds moves both sides of one ratio alike.
inline std::vector<double> RoundRatios(const std::vector<double>& ours,
                                       const std::vector<double>& theirs) {
  std::vector<double> r;
  for (size_t i = 0; i < ours.size() && i < theirs.size(); ++i)
    if (theirs[i] > 0) r.push_back(ours[i] / theirs[i]);
  return r;
}

}  // namespace bench
