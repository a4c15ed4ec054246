#include "platform/gl/gl_binding.h"

#include <QCoreApplication>
#include <QFontInfo>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QPointer>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <map>
#include <memory>
#include <unordered_map>

#include "platform/gl/gl_fonts.h"
#include "platform/ui/control.h"
#include "platform/ui/forms.h"

namespace plat::gl {

namespace {

constexpr int kBaseDepth = 24, kBaseStencil = 8;

QSurfaceFormat surface_format(int depth, int stencil) {
  QSurfaceFormat f;
  f.setRenderableType(QSurfaceFormat::OpenGL);
  f.setProfile(QSurfaceFormat::CompatibilityProfile);
  f.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
  f.setRedBufferSize(8);
  f.setGreenBufferSize(8);
  f.setBlueBufferSize(8);
  f.setAlphaBufferSize(8);
  f.setDepthBufferSize(depth);
  f.setStencilBufferSize(stencil);
  return f;
}

// The native child window of a device context: its mouse events go to the
// control as if the control had received them, the wheel to the form, an
// expose raises the form's OnPaint.
class Surface : public QWindow {
 public:
  explicit Surface(uint64_t control) : control_(control) {
    setSurfaceType(QSurface::OpenGLSurface);
    setFormat(surface_format(kBaseDepth, kBaseStencil));
  }

 protected:
  void exposeEvent(QExposeEvent*) override {
    if (!isExposed()) return;
    if (Form* f = form(); f && f->OnPaint) f->OnPaint(f);
  }
  void mousePressEvent(QMouseEvent* e) override { forward(e); }
  void mouseReleaseEvent(QMouseEvent* e) override { forward(e); }
  void mouseDoubleClickEvent(QMouseEvent* e) override { forward(e); }
  void mouseMoveEvent(QMouseEvent* e) override { forward(e); }
  void wheelEvent(QWheelEvent* e) override {
    Form* f = form();
    Control* c = control();
    if (!f || !f->Widget() || !c || !c->Widget()) return;
    QWidget* w = f->Widget();
    const QPointF local = c->Widget()->mapTo(w, e->position().toPoint());
    QWheelEvent copy(local, w->mapToGlobal(local), e->pixelDelta(), e->angleDelta(),
                     e->buttons(), e->modifiers(), e->phase(), e->inverted());
    QCoreApplication::sendEvent(w, &copy);
  }

 private:
  Control* control() const { return dynamic_cast<Control*>(Component::FromId(control_)); }
  Form* form() const {
    Control* c = control();
    if (!c) return nullptr;
    if (auto* f = dynamic_cast<Form*>(c)) return f;
    return c->ParentForm();
  }
  void forward(QMouseEvent* e) {
    Control* c = control();
    if (!c || !c->Widget()) return;
    // The surface lies at the control's origin: its coordinates are the control's.
    QWidget* w = c->Widget();
    const QPointF local = e->position();
    QMouseEvent copy(e->type(), local, w->mapToGlobal(local), e->button(), e->buttons(),
                     e->modifiers());
    QCoreApplication::sendEvent(w, &copy);
  }

  uint64_t control_;
};

// Keeps the container at the control's size and the pointer as the control's.
class Follower : public QObject {
 public:
  Follower(QWidget* control, QWidget* container, QWindow* surface)
      : QObject(container), control_(control), container_(container), surface_(surface) {
    control->installEventFilter(this);
    // Moves with no button held reach the control too: the pointer is often
    // blanked over the surface and the scene draws its own.
    control->setMouseTracking(true);
    Fit();
    CopyCursor();
  }
  void Fit() {
    if (!control_ || !container_) return;
    container_->setGeometry(0, 0, control_->width(), control_->height());
    if (surface_) surface_->resize(control_->size());
  }
  void CopyCursor() {
    if (!control_ || !surface_) return;
    if (control_->testAttribute(Qt::WA_SetCursor)) surface_->setCursor(control_->cursor());
    else surface_->unsetCursor();
  }

 protected:
  bool eventFilter(QObject* obj, QEvent* e) override {
    if (obj == control_) {
      if (e->type() == QEvent::Resize) Fit();
      else if (e->type() == QEvent::CursorChange) CopyCursor();
    }
    return false;
  }

 private:
  QPointer<QWidget> control_, container_;
  QPointer<QWindow> surface_;
};

struct Dc {
  uint64_t owner = 0;
  uint32_t window = 0;
  QPointer<QWidget> container;
  QPointer<Surface> surface;
  uint32_t font = 0;   // selected
  uint32_t stock = 0;  // the font it came with
  bool shown = false;  // the native window exists
};

// The native window, with the format set until then, at its first use.
void realize(Dc& d) {
  if (d.shown || !d.container || !d.surface) return;
  d.shown = true;
  d.container->show();
  d.container->winId();
  d.surface->create();
}

struct Ctx {
  uint64_t owner = 0;
  std::unique_ptr<QOpenGLContext> gl;
  uint32_t dc = 0;  // where it was last made current
};

struct Font {
  uint64_t owner = 0;
  QFont font;
};

struct Current {
  uint32_t dc = 0, ctx = 0;
};

struct Registry {
  GlHost* host = nullptr;
  uint64_t next_id = 0;
  std::map<uint32_t, Dc> dcs;
  std::map<uint32_t, Ctx> ctxs;
  std::map<uint32_t, Font> fonts;
  std::unordered_map<uint64_t, Current> current;
  std::function<void(const QImage&)> frame_hook;
};

Registry& reg() {
  static Registry r;
  return r;
}

uint32_t new_handle(ObjectKind kind) {
  Registry& r = reg();
  return r.host ? r.host->HandleFor(kind, ++r.next_id) : 0;
}

template <class Map>
auto* find(Map& m, uint64_t owner, uint32_t handle) {
  auto it = m.find(handle);
  return it != m.end() && it->second.owner == owner ? &it->second : nullptr;
}

Dc* dc_of(uint64_t owner, uint32_t h) { return h ? find(reg().dcs, owner, h) : nullptr; }
Ctx* ctx_of(uint64_t owner, uint32_t h) { return h ? find(reg().ctxs, owner, h) : nullptr; }

void release_context(uint32_t h) {
  Registry& r = reg();
  auto it = r.ctxs.find(h);
  if (it == r.ctxs.end()) return;
  if (QOpenGLContext::currentContext() == it->second.gl.get()) it->second.gl->doneCurrent();
  for (auto& [owner, cur] : r.current)
    if (cur.ctx == h) cur = Current();
  r.ctxs.erase(it);
}

void release_dc(uint32_t h) {
  Registry& r = reg();
  auto it = r.dcs.find(h);
  if (it == r.dcs.end()) return;
  Dc& d = it->second;
  // A context current on the surface lets go of it first.
  if (QOpenGLContext* c = QOpenGLContext::currentContext(); c && d.surface && c->surface() == d.surface)
    c->doneCurrent();
  for (auto& [ch, c] : r.ctxs)
    if (c.dc == h) c.dc = 0;
  for (auto& [owner, cur] : r.current)
    if (cur.dc == h) cur = Current();
  if (d.stock) r.fonts.erase(d.stock);
  // The surface may be the one whose event is running now.
  if (d.container) {
    d.container->hide();
    d.container->deleteLater();
  }
  r.dcs.erase(it);
}

QImage read_back(QWindow* w) {
  const qreal ratio = w->devicePixelRatio();
  const int width = qRound(w->width() * ratio), height = qRound(w->height() * ratio);
  if (width <= 0 || height <= 0) return QImage();
  QImage img(width, height, QImage::Format_RGBA8888);
  GLint align = 4, row = 0, skipRows = 0, skipPixels = 0, buffer = GL_BACK;
  glGetIntegerv(GL_PACK_ALIGNMENT, &align);
  glGetIntegerv(GL_PACK_ROW_LENGTH, &row);
  glGetIntegerv(GL_PACK_SKIP_ROWS, &skipRows);
  glGetIntegerv(GL_PACK_SKIP_PIXELS, &skipPixels);
  glGetIntegerv(GL_READ_BUFFER, &buffer);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_PACK_SKIP_ROWS, 0);
  glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, img.bits());
  glReadBuffer(GLenum(buffer));
  glPixelStorei(GL_PACK_ALIGNMENT, align);
  glPixelStorei(GL_PACK_ROW_LENGTH, row);
  glPixelStorei(GL_PACK_SKIP_ROWS, skipRows);
  glPixelStorei(GL_PACK_SKIP_PIXELS, skipPixels);
  return img.mirrored(false, true);
}

}  // namespace

void SetGlHost(GlHost* host) { reg().host = host; }

void SetFrameHook(std::function<void(const QImage& frame)> hook) { reg().frame_hook = std::move(hook); }

uint32_t GetDC(uint64_t owner, uint32_t window) {
  Registry& r = reg();
  if (!r.host) return 0;
  Control* c = r.host->ControlOfWindow(window);
  if (!c || !c->Widget()) return 0;
  for (auto& [h, d] : r.dcs)
    if (d.owner == owner && d.window == window && d.surface) return h;
  const uint32_t h = new_handle(ObjectKind::DeviceContext);
  const uint32_t stock = new_handle(ObjectKind::Font);
  if (!h || !stock) return 0;
  // Only the container gets a native window, not its siblings.
  QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);
  auto* surface = new Surface(c->Id());
  QWidget* container = QWidget::createWindowContainer(surface, c->Widget());
  container->setAttribute(Qt::WA_NativeWindow);
  new Follower(c->Widget(), container, surface);
  Dc& d = r.dcs[h];
  d.owner = owner;
  d.window = window;
  d.container = container;
  d.surface = surface;
  d.stock = d.font = stock;
  r.fonts[stock] = Font{owner, QFont()};
  return h;
}

int ReleaseDC(uint64_t owner, uint32_t window, uint32_t dc) {
  Dc* d = dc_of(owner, dc);
  if (!d || d->window != window) return 0;
  release_dc(dc);
  return 1;
}

int ChoosePixelFormat(uint64_t owner, uint32_t dc, const PixelFormatDescriptor* pfd) {
  Dc* d = dc_of(owner, dc);
  return d && d->surface && pfd ? 1 : 0;
}

// RGBA 8 bits, double-buffered (frames are read from the back buffer, so a
// single-buffer request gets it too), the descriptor's depth and stencil bits.
// The first call decides, as the platform's does.
int SetPixelFormat(uint64_t owner, uint32_t dc, int format, const PixelFormatDescriptor* pfd) {
  Dc* d = dc_of(owner, dc);
  if (!d || !d->surface || format != 1) return 0;
  if (!d->shown && pfd) d->surface->setFormat(surface_format(pfd->cDepthBits, pfd->cStencilBits));
  realize(*d);
  return 1;
}

uint32_t CreateContext(uint64_t owner, uint32_t dc) {
  Dc* d = dc_of(owner, dc);
  if (!d || !d->surface) return 0;
  realize(*d);
  if (!d->surface->supportsOpenGL()) return 0;
  auto gl = std::make_unique<QOpenGLContext>();
  gl->setFormat(d->surface->format());
  if (!gl->create()) return 0;
  const uint32_t h = new_handle(ObjectKind::Context);
  if (!h) return 0;
  Ctx& c = reg().ctxs[h];
  c.owner = owner;
  c.gl = std::move(gl);
  return h;
}

int MakeCurrent(uint64_t owner, uint32_t dc, uint32_t context) {
  Registry& r = reg();
  Current& cur = r.current[owner];
  if (context == 0) {
    if (Ctx* c = ctx_of(owner, cur.ctx); c && QOpenGLContext::currentContext() == c->gl.get())
      c->gl->doneCurrent();
    cur = Current();
    return 1;
  }
  Ctx* c = ctx_of(owner, context);
  Dc* d = dc_of(owner, dc);
  if (!c || !d || !d->surface) return 0;
  realize(*d);
  if (!c->gl->makeCurrent(d->surface)) return 0;
  c->dc = dc;
  cur.dc = dc;
  cur.ctx = context;
  return 1;
}

int DeleteContext(uint64_t owner, uint32_t context) {
  if (!ctx_of(owner, context)) return 0;
  release_context(context);
  return 1;
}

int SwapBuffers(uint64_t owner, uint32_t dc) {
  Registry& r = reg();
  Dc* d = dc_of(owner, dc);
  if (!d || !d->surface) return 0;
  Ctx* c = nullptr;
  const Current& cur = r.current[owner];
  if (cur.dc == dc) c = ctx_of(owner, cur.ctx);
  if (!c)
    for (auto& [h, x] : r.ctxs)
      if (x.owner == owner && x.dc == dc) c = &x;
  if (!c) return 0;
  Surface* s = d->surface;
  if (QOpenGLContext::currentContext() != c->gl.get() || c->gl->surface() != s)
    if (!c->gl->makeCurrent(s)) return 0;
  if (r.frame_hook) {
    const auto hook = r.frame_hook;  // the hook may replace itself
    hook(read_back(s));
    Dc* still = dc_of(owner, dc);  // or free the device context
    if (!still || still->surface != s) return 1;
  }
  QOpenGLContext* now = QOpenGLContext::currentContext();
  if (now && now->surface() == s && s->isExposed()) now->swapBuffers(s);
  return 1;
}

uint32_t CreateFont(uint64_t owner, const FontRequest& request) {
  const uint32_t h = new_handle(ObjectKind::Font);
  if (!h) return 0;
  reg().fonts[h] = Font{owner, FontFromRequest(request)};
  return h;
}

uint32_t SelectObject(uint64_t owner, uint32_t dc, uint32_t object) {
  Dc* d = dc_of(owner, dc);
  if (!d || !object || !find(reg().fonts, owner, object)) return 0;
  const uint32_t previous = d->font;
  d->font = object;
  return previous;
}

int DeleteObject(uint64_t owner, uint32_t object) {
  Registry& r = reg();
  if (!object || !find(r.fonts, owner, object)) return 0;
  for (auto& [h, d] : r.dcs) {
    if (d.font == object) d.font = d.stock == object ? 0 : d.stock;
    if (d.stock == object) d.stock = 0;
  }
  r.fonts.erase(object);
  return 1;
}

int UseFontBitmaps(uint64_t owner, uint32_t dc, uint32_t first, uint32_t count, uint32_t base) {
  Registry& r = reg();
  Dc* d = dc_of(owner, dc);
  if (!d || !QOpenGLContext::currentContext()) return 0;
  const Font* f = find(r.fonts, owner, d->font);
  if (!f) return 0;
  return BuildFontLists(f->font, first, count, base) ? 1 : 0;
}

void EnterOwner(uint64_t owner) {
  Registry& r = reg();
  QOpenGLContext* now = QOpenGLContext::currentContext();
  auto it = r.current.find(owner);
  if (it != r.current.end()) {
    Ctx* c = ctx_of(owner, it->second.ctx);
    Dc* d = dc_of(owner, it->second.dc);
    if (c && d && d->surface) {
      if (now != c->gl.get() || c->gl->surface() != d->surface) c->gl->makeCurrent(d->surface);
      return;
    }
  }
  // Another owner's context must not take this owner's drawing.
  if (now)
    for (auto& [h, c] : r.ctxs)
      if (c.gl.get() == now && c.owner != owner) {
        now->doneCurrent();
        break;
      }
}

void ReleaseOwner(uint64_t owner) {
  Registry& r = reg();
  std::vector<uint32_t> ctxs, dcs, fonts;
  for (auto& [h, c] : r.ctxs)
    if (c.owner == owner) ctxs.push_back(h);
  for (auto& [h, d] : r.dcs)
    if (d.owner == owner) dcs.push_back(h);
  for (uint32_t h : ctxs) release_context(h);
  for (uint32_t h : dcs) release_dc(h);
  for (auto& [h, f] : r.fonts)
    if (f.owner == owner) fonts.push_back(h);
  for (uint32_t h : fonts) r.fonts.erase(h);
  r.current.erase(owner);
}

int OwnedObjects(uint64_t owner) {
  const Registry& r = reg();
  int n = 0;
  for (auto& [h, c] : r.ctxs) n += c.owner == owner;
  for (auto& [h, d] : r.dcs) n += d.owner == owner;
  for (auto& [h, f] : r.fonts) n += f.owner == owner;
  return n;
}

QWindow* SurfaceOf(uint32_t dc) {
  auto it = reg().dcs.find(dc);
  return it == reg().dcs.end() ? nullptr : it->second.surface.data();
}

bool FontOf(uint32_t font, QFont& out) {
  auto it = reg().fonts.find(font);
  if (it == reg().fonts.end()) return false;
  out = it->second.font;
  return true;
}

}  // namespace plat::gl
