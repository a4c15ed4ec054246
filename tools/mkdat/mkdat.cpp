// mkdat: writes the display scripts' data files into a folder: the shape font
// txt.SHX (ASCII from a Hershey font), the big font HZTXT.SHX (GB2312 traced
// from an outline font), the texture mf.bmp and a README with the licences.
//   mkdat OUTDIR HERSHEY.jhf OUTLINE.ttc HERSHEY_COPYRIGHT OUTLINE_COPYRIGHT
#include <iconv.h>

#include <QGuiApplication>
#include <QPainterPath>
#include <QRawFont>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/files/app_dir.h"
#include "platform/files/atomic_file.h"
#include "tools/mkdat/shx_writer.h"
#include "tools/mkdat/hershey.h"

namespace mkdat {
namespace {

// txt.SHX: a Hershey unit is 2.1 shape units; height 30 (above 44, below 14)
// makes the 20-unit Hershey cell 42 shape units, 14 after the reader's
// 2 x 5 / 30.
constexpr int kHersheyBase = 9;  // the simplex letters stand on y = 9
constexpr int kHersheyCell = 20;
constexpr uint8_t kCharAbove = 44;
constexpr uint8_t kCharBelow = 14;
constexpr int kCharCell = 42;
constexpr double kHersheyScale = double(kCharCell) / kHersheyCell;

// HZTXT.SHX: an em of 22 shape units; height 15 (above 22, below 7) and the
// big font's scale 1.5 make it 22 after 2 x 1.5 x 5 / 15.
constexpr int kHzEm = 22;
constexpr uint8_t kHzAbove = 22;
constexpr uint8_t kHzBelow = 7;
constexpr double kTracePixels = 1024;  // outline size while flattening
constexpr double kSimplify = 0.3;      // shape units a flattened outline may move

std::string ReadOrThrow(const std::string& path) {
  std::string s;
  if (!plat::read_file(path, s)) throw std::runtime_error("cannot read " + path);
  return s;
}

void WriteOrThrow(const std::string& path, const std::string& bytes) {
  if (!plat::atomic_write_file(path, bytes)) throw std::runtime_error("cannot write " + path);
}

std::string CharFont(const std::string& jhf_text) {
  std::vector<HersheyGlyph> glyphs = ParseJhf(jhf_text);
  if (glyphs.size() < 95) throw std::runtime_error("the Hershey font lacks ASCII 32-126");
  std::vector<Shape> shapes;
  for (int c = 32; c <= 126; ++c) {
    const HersheyGlyph& g = glyphs[size_t(c - 32)];
    // Centred in the fixed cell; a letter wider than the cell is narrowed.
    const double mid = (g.left + g.right) / 2.0;
    const int width = g.right - g.left;
    const double sx = kHersheyScale * (width > kHersheyCell ? double(kHersheyCell) / width : 1.0);
    std::vector<Polyline> lines;
    for (const auto& stroke : g.strokes) {
      Polyline line;
      for (auto [x, y] : stroke) {
        Point p{int(std::lround((x - mid) * sx)) + kCharCell / 2,
                int(std::lround((kHersheyBase - y) * kHersheyScale))};
        if (line.empty() || !(line.back() == p)) line.push_back(p);
      }
      lines.push_back(line);
    }
    shapes.push_back({uint16_t(c), EncodeStrokes(lines, {kCharCell, 0})});
  }
  return ShapeFontFile("Talvero shapes 1.0", {"Talvero txt", kCharAbove, kCharBelow, 0}, shapes);
}

// Distance of p from the segment a-b.
double SegmentDistance(QPointF p, QPointF a, QPointF b) {
  const QPointF d = b - a;
  const double len2 = d.x() * d.x() + d.y() * d.y();
  double t = len2 > 0 ? ((p.x() - a.x()) * d.x() + (p.y() - a.y()) * d.y()) / len2 : 0;
  t = t < 0 ? 0 : t > 1 ? 1 : t;
  const QPointF q = a + t * d - p;
  return std::sqrt(q.x() * q.x() + q.y() * q.y());
}

// Douglas-Peucker on points[first..last], keeping marks.
void Simplify(const std::vector<QPointF>& pts, size_t first, size_t last, std::vector<bool>& keep) {
  if (last <= first + 1) return;
  double worst = -1;
  size_t at = first;
  for (size_t i = first + 1; i < last; ++i) {
    const double d = SegmentDistance(pts[i], pts[first], pts[last]);
    if (d > worst) {
      worst = d;
      at = i;
    }
  }
  if (worst <= kSimplify) return;
  keep[at] = true;
  Simplify(pts, first, at, keep);
  Simplify(pts, at, last, keep);
}

// Drops repeated points and points on a straight run.
Polyline Tidy(const Polyline& in) {
  Polyline out;
  for (const Point& p : in) {
    if (!out.empty() && out.back() == p) continue;
    if (out.size() >= 2) {
      const Point& a = out[out.size() - 2];
      const Point& b = out.back();
      const long cross = long(b.x - a.x) * (p.y - b.y) - long(b.y - a.y) * (p.x - b.x);
      const long dot = long(b.x - a.x) * (p.x - b.x) + long(b.y - a.y) * (p.y - b.y);
      if (cross == 0 && dot > 0) out.back() = p;
      else out.push_back(p);
    } else {
      out.push_back(p);
    }
  }
  return out;
}

// The closed contours of one glyph on the shape grid.
std::vector<Polyline> Trace(const QRawFont& font, quint32 glyph, double box_bottom) {
  const double k = kHzEm / font.pixelSize();
  std::vector<Polyline> out;
  for (const QPolygonF& poly : font.pathForGlyph(glyph).toSubpathPolygons()) {
    std::vector<QPointF> pts;
    for (const QPointF& p : poly) pts.emplace_back(p.x() * k, (box_bottom - p.y()) * k);
    if (pts.size() < 2) continue;
    if (pts.front() != pts.back()) pts.push_back(pts.front());
    std::vector<bool> keep(pts.size(), false);
    keep.front() = keep.back() = true;
    // A closed ring: split at the point farthest from the start.
    size_t far = 0;
    double best = -1;
    for (size_t i = 0; i < pts.size(); ++i) {
      const QPointF d = pts[i] - pts[0];
      const double len = d.x() * d.x() + d.y() * d.y();
      if (len > best) {
        best = len;
        far = i;
      }
    }
    keep[far] = true;
    Simplify(pts, 0, far, keep);
    Simplify(pts, far, pts.size() - 1, keep);
    Polyline line;
    for (size_t i = 0; i < pts.size(); ++i)
      if (keep[i]) line.push_back({int(std::lround(pts[i].x())), int(std::lround(pts[i].y()))});
    line = Tidy(line);
    if (line.size() >= 2) out.push_back(line);
  }
  return out;
}

// The text of a GB2312 code (two bytes), empty when GB2312 has none there.
class Gb2312 {
 public:
  Gb2312() : cd_(iconv_open("UTF-8", "GB2312")) {
    if (cd_ == iconv_t(-1)) throw std::runtime_error("iconv has no GB2312");
  }
  ~Gb2312() { iconv_close(cd_); }
  Gb2312(const Gb2312&) = delete;
  Gb2312& operator=(const Gb2312&) = delete;

  QString Text(int lead, int trail) {
    char in[2] = {char(lead), char(trail)};
    char out[8];
    char* ip = in;
    char* op = out;
    size_t il = 2, ol = sizeof out;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd_, &ip, &il, &op, &ol) == size_t(-1) || il != 0) return {};
    return QString::fromUtf8(out, int(op - out));
  }

 private:
  iconv_t cd_;
};

std::string BigFont(const std::string& ttc) {
  QRawFont font(QString::fromStdString(ttc), kTracePixels, QFont::PreferNoHinting);
  if (!font.isValid()) throw std::runtime_error("cannot load " + ttc);
  // The em box is centred on the ink of a full-width character.
  const QList<quint32> ref = font.glyphIndexesForString(QString::fromUtf8("国"));
  if (ref.size() != 1 || ref[0] == 0) throw std::runtime_error(ttc + " has no CJK glyphs");
  const QRectF ink = font.pathForGlyph(ref[0]).boundingRect();
  const double box_bottom = ink.center().y() + font.pixelSize() / 2;

  Gb2312 gb;
  std::vector<Shape> shapes;
  int missing = 0;
  auto add_row = [&](int lead) {
    for (int trail = 0xa1; trail <= 0xfe; ++trail) {
      const QString text = gb.Text(lead, trail);
      if (text.isEmpty()) continue;
      const QList<quint32> glyphs = font.glyphIndexesForString(text);
      std::vector<Polyline> lines;
      if (glyphs.size() == 1 && glyphs[0] != 0) lines = Trace(font, glyphs[0], box_bottom);
      else ++missing;
      shapes.push_back({uint16_t(lead << 8 | trail), EncodeStrokes(lines, {kHzEm, 0})});
    }
  };
  for (int lead = 0xa1; lead <= 0xa9; ++lead) add_row(lead);
  for (int lead = 0xb0; lead <= 0xf7; ++lead) add_row(lead);
  if (missing) std::fprintf(stderr, "mkdat: %d GB2312 characters without a glyph (left blank)\n", missing);
  return BigFontFile("Talvero bigfont 1.0", {"Talvero HZTXT", kHzAbove, kHzBelow, 0}, 0x81, 0xfe,
                     shapes);
}

// 64 x 64, 24 bits, rows bottom first: brushed steel tiles with a rim.
std::string Texture() {
  constexpr int kSide = 64;
  constexpr uint32_t kPixels = kSide * kSide * 3;
  std::string f = "BM";
  Put32(f, 54 + kPixels);
  Put32(f, 0);
  Put32(f, 54);
  Put32(f, 40);
  Put32(f, kSide);
  Put32(f, kSide);
  Put16(f, 1);
  Put16(f, 24);
  Put32(f, 0);  // uncompressed
  Put32(f, kPixels);
  Put32(f, 2835);
  Put32(f, 2835);
  Put32(f, 0);
  Put32(f, 0);
  for (int row = 0; row < kSide; ++row) {
    const int y = kSide - 1 - row;
    for (int x = 0; x < kSide; ++x) {
      const bool rim = x < 3 || y < 3 || x >= kSide - 3 || y >= kSide - 3;
      const bool tile = ((x / 16) + (y / 16)) % 2 == 0;
      const bool seam = x % 16 == 0 || y % 16 == 0;
      const int grain = (x * 7 + y * 13) % 23;
      int r, g, b;
      if (rim) {
        r = 230, g = 190, b = 60;
      } else if (seam) {
        r = g = b = 40;
      } else {
        const int base = (tile ? 150 : 110) + grain;
        r = base, g = base + 10, b = base + 30;
      }
      f.push_back(char(b));
      f.push_back(char(g));
      f.push_back(char(r));
    }
  }
  return f;
}

std::string Readme(const std::string& hershey_copyright, const std::string& wqy_copyright) {
  std::string s =
      "The files of this folder are generated by tools/mkdat at build time.\n"
      "\n"
      "txt.SHX    shape font, ASCII 32-126, drawn from futural.jhf of the Hershey\n"
      "           fonts (Debian package hershey-fonts-data)\n"
      "HZTXT.SHX  big font, the characters of GB2312, traced from the outlines of\n"
      "           WenQuanYi Zen Hei (Debian package fonts-wqy-zenhei)\n"
      "mf.bmp     64 x 64 texture, a pattern drawn by tools/mkdat\n"
      "\n"
      "Hershey fonts: acknowledgements\n"
      "- The Hershey Fonts were originally created by Dr. A. V. Hershey while\n"
      "  working at the U. S. National Bureau of Standards.\n"
      "- The format of the Font data in this distribution was originally created by\n"
      "  James Hurt, Cognition, Inc., 900 Technology Park Drive, Billerica, MA 01821\n"
      "  (mit-eddie!ci-dandelion!hurt)\n"
      "\n"
      "=== hershey-fonts-data copyright ===\n";
  s += hershey_copyright;
  if (!s.empty() && s.back() != '\n') s += '\n';
  s += "\n=== fonts-wqy-zenhei copyright (WenQuanYi Zen Hei) ===\n";
  s += wqy_copyright;
  if (!s.empty() && s.back() != '\n') s += '\n';
  return s;
}

int Run(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr,
                 "usage: mkdat OUTDIR HERSHEY.jhf OUTLINE.ttc HERSHEY_COPYRIGHT OUTLINE_COPYRIGHT\n");
    return 2;
  }
  const std::string out = argv[1];
  if (!plat::ensure_dir(out)) throw std::runtime_error("cannot create " + out);
  WriteOrThrow(out + "/txt.SHX", CharFont(ReadOrThrow(argv[2])));
  WriteOrThrow(out + "/HZTXT.SHX", BigFont(argv[3]));
  WriteOrThrow(out + "/mf.bmp", Texture());
  WriteOrThrow(out + "/README", Readme(ReadOrThrow(argv[4]), ReadOrThrow(argv[5])));
  return 0;
}

}  // namespace
}  // namespace mkdat

int main(int argc, char** argv) {
  // QRawFont needs a GUI application; no display is used.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  try {
    return mkdat::Run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mkdat: %s\n", e.what());
    return 1;
  }
}
