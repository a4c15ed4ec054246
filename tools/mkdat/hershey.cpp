#include "tools/mkdat/hershey.h"

#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace mkdat {

std::vector<HersheyGlyph> ParseJhf(const std::string& text) {
  std::vector<HersheyGlyph> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(' ') == std::string::npos) continue;
    if (line.size() < 10) throw std::runtime_error("short JHF record: " + line);
    const int count = std::atoi(line.substr(5, 3).c_str());
    if (count < 1) throw std::runtime_error("bad JHF pair count: " + line);
    std::string pairs = line.substr(8);
    std::string more;
    while (pairs.size() < size_t(2 * count) && std::getline(in, more)) {
      if (!more.empty() && more.back() == '\r') more.pop_back();
      pairs += more;
    }
    if (pairs.size() < size_t(2 * count)) throw std::runtime_error("truncated JHF record");
    HersheyGlyph g;
    g.left = pairs[0] - 'R';
    g.right = pairs[1] - 'R';
    std::vector<std::pair<int, int>> stroke;
    for (int i = 1; i < count; ++i) {
      const char cx = pairs[size_t(2 * i)], cy = pairs[size_t(2 * i + 1)];
      if (cx == ' ' && cy == 'R') {
        if (!stroke.empty()) g.strokes.push_back(stroke);
        stroke.clear();
        continue;
      }
      stroke.emplace_back(cx - 'R', cy - 'R');
    }
    if (!stroke.empty()) g.strokes.push_back(stroke);
    out.push_back(std::move(g));
  }
  return out;
}

}  // namespace mkdat
