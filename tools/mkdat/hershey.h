#pragma once
// Hershey fonts in James Hurt's JHF format.
#include <string>
#include <vector>

namespace mkdat {

struct HersheyGlyph {
  int left = 0;   // margins, relative to the centre 'R'
  int right = 0;
  // Strokes of points relative to 'R', y downwards.
  std::vector<std::vector<std::pair<int, int>>> strokes;
};

// The records of a JHF file in file order. A record is a five-column number,
// a three-column count of pairs (the margins included), the margins and the
// coordinate pairs; " R" lifts the pen. Records may continue on the next line.
// Throws std::runtime_error on a malformed record.
std::vector<HersheyGlyph> ParseJhf(const std::string& text);

}  // namespace mkdat
