#include "platform/gl/gl_fonts.h"

#include <QFontMetrics>
#include <QImage>
#include <QOpenGLContext>
#include <QPainter>
#include <algorithm>
#include <array>
#include <vector>

namespace plat::gl {

namespace {

constexpr uint32_t kMaxLists = 65536;
constexpr uint32_t kNonAntialiased = 3, kAntialiased = 4;  // iQuality

// The pixel size whose line height is at most the cell height asked for.
int pixel_size_for_cell(QFont f, int cell) {
  for (int px = cell; px > 1; --px) {
    f.setPixelSize(px);
    if (QFontMetrics(f).height() <= cell) return px;
  }
  return 1;
}

// Restores the unpack state a script may have set.
class UnpackState {
 public:
  UnpackState() {
    for (size_t i = 0; i < kNames.size(); ++i) glGetIntegerv(kNames[i], &saved_[i]);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
    glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
  }
  ~UnpackState() {
    for (size_t i = 0; i < kNames.size(); ++i) glPixelStorei(kNames[i], saved_[i]);
  }

 private:
  static constexpr std::array<GLenum, 6> kNames = {GL_UNPACK_ALIGNMENT,  GL_UNPACK_ROW_LENGTH,
                                                   GL_UNPACK_SKIP_ROWS,  GL_UNPACK_SKIP_PIXELS,
                                                   GL_UNPACK_LSB_FIRST, GL_UNPACK_SWAP_BYTES};
  std::array<GLint, 6> saved_{};
};

void glyph_list(const QFont& font, const QFontMetrics& fm, uint32_t code, uint32_t list) {
  const QString s = QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
  const int advance = fm.horizontalAdvance(s);
  const QRect box = fm.boundingRect(s);
  const int left = std::min(0, box.left());
  const int right = std::max(advance, box.right() + 1);
  const int up = std::max(fm.ascent(), -box.top());
  const int down = std::max(fm.descent(), box.bottom() + 1);
  const int w = right - left, h = up + down;
  glNewList(list, GL_COMPILE);
  if (w <= 0 || h <= 0 || box.isEmpty()) {
    // An empty bitmap of one pixel: a list of a null bitmap may not move at all.
    static const GLubyte none = 0;
    glBitmap(1, 1, 0, 0, GLfloat(advance), 0, &none);
    glEndList();
    return;
  }
  QImage img(w, h, QImage::Format_Grayscale8);
  img.fill(0);
  {
    QPainter p(&img);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(-left, up, s);
  }
  const int stride = (w + 7) / 8;
  std::vector<GLubyte> bits(size_t(stride) * size_t(h), 0);
  for (int y = 0; y < h; ++y) {
    const uchar* row = img.constScanLine(h - 1 - y);  // glBitmap rows go bottom first
    for (int x = 0; x < w; ++x)
      if (row[x] >= 128) bits[size_t(y * stride + x / 8)] |= GLubyte(0x80 >> (x % 8));
  }
  glBitmap(w, h, GLfloat(-left), GLfloat(down), GLfloat(advance), 0, bits.data());
  glEndList();
}

}  // namespace

QFont FontFromRequest(const FontRequest& r) {
  QFont f(r.face.isEmpty() ? QFont().family() : r.face);
  if (r.height < 0) f.setPixelSize(-r.height);
  else if (r.height > 0) f.setPixelSize(pixel_size_for_cell(f, r.height));
  else f.setPixelSize(16);
  f.setWeight(r.weight <= 0 ? QFont::Normal : QFont::Weight(std::clamp(r.weight, 1, 1000)));
  f.setItalic(r.italic);
  f.setUnderline(r.underline);
  f.setStrikeOut(r.strikeOut);
  if (r.quality == kNonAntialiased) f.setStyleStrategy(QFont::NoAntialias);
  else if (r.quality == kAntialiased) f.setStyleStrategy(QFont::PreferAntialias);
  return f;
}

bool BuildFontLists(const QFont& font, uint32_t first, uint32_t count, uint32_t base) {
  if (!QOpenGLContext::currentContext() || count > kMaxLists) return false;
  const QFontMetrics fm(font);
  UnpackState unpack;
  for (uint32_t i = 0; i < count; ++i) glyph_list(font, fm, first + i, base + i);
  return true;
}

}  // namespace plat::gl
