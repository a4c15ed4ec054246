#pragma once
// Fonts of the OpenGL binding: the QFont of a CreateFontA request (fontconfig
// picks the nearest face) and the bitmap display lists of its characters.
#include <QFont>
#include <cstdint>

#include "platform/gl/gl_binding.h"

namespace plat::gl {

QFont FontFromRequest(const FontRequest& request);
// Lists base .. base + count - 1 in the current context, each a glBitmap of
// the glyph QPainter draws, origin on the baseline, moving by the advance.
// False without a current context or for a count over 65536.
bool BuildFontLists(const QFont& font, uint32_t first, uint32_t count, uint32_t base);

}  // namespace plat::gl
