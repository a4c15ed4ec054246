#pragma once
// The window-system side of OpenGL for scripts: device contexts (a native
// child QWindow inside a control), pixel formats, rendering contexts
// (QOpenGLContext, compatibility profile), fonts as bitmap display lists.
// Every object belongs to an owner (a script host's number; 0 for native
// callers) and is freed with it; a call with a handle that is not a live
// object of the caller does nothing and returns 0. GUI thread only.
#include <QFont>
#include <QImage>
#include <QString>
#include <cstdint>
#include <functional>

class QWindow;

namespace plat {
class Control;
}

namespace plat::gl {

enum class ObjectKind : uint8_t { DeviceContext, Context, Font };

// What the binding needs from above: handle numbers for its objects (one per
// id, never 0 or reused) and the control behind a script's window handle.
class GlHost {
 public:
  virtual ~GlHost() = default;
  virtual uint32_t HandleFor(ObjectKind kind, uint64_t id) = 0;
  virtual plat::Control* ControlOfWindow(uint32_t window) = 0;
};
// Installs the host (null removes it; the binding then makes no objects).
void SetGlHost(GlHost* host);

// Every SwapBuffers hands the frame it is about to present to the hook (read
// from the back buffer, top row first, the panel's size); null removes it.
void SetFrameHook(std::function<void(const QImage& frame)> hook);

// The 40-byte PIXELFORMATDESCRIPTOR, DWORD = 32 bits.
struct PixelFormatDescriptor {
  uint16_t nSize, nVersion;
  uint32_t dwFlags;
  uint8_t iPixelType, cColorBits, cRedBits, cRedShift, cGreenBits, cGreenShift, cBlueBits,
      cBlueShift, cAlphaBits, cAlphaShift, cAccumBits, cAccumRedBits, cAccumGreenBits,
      cAccumBlueBits, cAccumAlphaBits, cDepthBits, cStencilBits, cAuxBuffers, iLayerType,
      bReserved;
  uint32_t dwLayerMask, dwVisibleMask, dwDamageMask;
};
static_assert(sizeof(PixelFormatDescriptor) == 40);

// CreateFontA's arguments.
struct FontRequest {
  int height = 0, width = 0, escapement = 0, orientation = 0, weight = 0;
  bool italic = false, underline = false, strikeOut = false;
  uint32_t charSet = 0, outPrecision = 0, clipPrecision = 0, quality = 0, pitchAndFamily = 0;
  QString face;
};

// The pixel format is 1 for every request; the native window is made by the
// first SetPixelFormat (with the descriptor's depth and stencil bits),
// wglCreateContext or wglMakeCurrent.
uint32_t GetDC(uint64_t owner, uint32_t window);
int ReleaseDC(uint64_t owner, uint32_t window, uint32_t dc);
int ChoosePixelFormat(uint64_t owner, uint32_t dc, const PixelFormatDescriptor* pfd);
int SetPixelFormat(uint64_t owner, uint32_t dc, int format, const PixelFormatDescriptor* pfd);
uint32_t CreateContext(uint64_t owner, uint32_t dc);
// (0, 0): no context current for the owner.
int MakeCurrent(uint64_t owner, uint32_t dc, uint32_t context);
int DeleteContext(uint64_t owner, uint32_t context);
int SwapBuffers(uint64_t owner, uint32_t dc);
uint32_t CreateFont(uint64_t owner, const FontRequest& request);
// The previously selected object, 0 on failure.
uint32_t SelectObject(uint64_t owner, uint32_t dc, uint32_t object);
int DeleteObject(uint64_t owner, uint32_t object);
// One display list per character, from base on, in the current context.
int UseFontBitmaps(uint64_t owner, uint32_t dc, uint32_t first, uint32_t count, uint32_t base);

// A call into the owner's code starts or resumes: its current context is made
// current again (none current when it has none).
void EnterOwner(uint64_t owner);
// Frees everything the owner has.
void ReleaseOwner(uint64_t owner);

// For tests: the number of live objects of an owner, the surface of a device
// context (null when stale), the QFont of a font handle.
int OwnedObjects(uint64_t owner);
QWindow* SurfaceOf(uint32_t dc);
bool FontOf(uint32_t font, QFont& out);

}  // namespace plat::gl
