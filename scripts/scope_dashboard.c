/*
 * 示波器 (oscilloscope dashboard): an OpenGL panel with a wave, bar, dial and
 * seven-segment view of up to sixteen byte channels, fed by a generator of
 * simulated data. All text is drawn from SHX shape fonts.
 *
 * Self-contained: the host, window-system and bitmap functions it uses are
 * declared below; handles are 32-bit integers.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <stdarg.h>
#include <math.h>
#include <GL/gl.h>
#include <GL/glu.h>

/* ---- host functions ---- */
int CreateComponentEx(int parent, unsigned char *name, ...);
int SetProperty(int component, unsigned char *PropName, long value);
long GetProperty(int component, unsigned char *name, unsigned char *buf, int buflen);
int GetFormHandle(int pfm);
void CloseForm(int fm);
int ClearVclControls();
int Wait(int time);
int ShowMessage(char *str);
int GetTickCount();

/* ---- window system, fonts and bitmaps ---- */
typedef struct tagPIXELFORMATDESCRIPTOR {
  unsigned short nSize, nVersion;
  unsigned int dwFlags;
  unsigned char iPixelType, cColorBits, cRedBits, cRedShift, cGreenBits, cGreenShift;
  unsigned char cBlueBits, cBlueShift, cAlphaBits, cAlphaShift, cAccumBits;
  unsigned char cAccumRedBits, cAccumGreenBits, cAccumBlueBits, cAccumAlphaBits;
  unsigned char cDepthBits, cStencilBits, cAuxBuffers, iLayerType, bReserved;
  unsigned int dwLayerMask, dwVisibleMask, dwDamageMask;
} PIXELFORMATDESCRIPTOR;
#define PFD_DOUBLEBUFFER 0x00000001
#define PFD_DRAW_TO_WINDOW 0x00000004
#define PFD_SUPPORT_OPENGL 0x00000020
#define PFD_TYPE_RGBA 0
#define PFD_MAIN_PLANE 0

typedef struct _AUX_RGBImageRec {
  int sizeX, sizeY;
  unsigned char *data;
} AUX_RGBImageRec;

int GetDC(int hwnd);
int ReleaseDC(int hwnd, int hdc);
int ChoosePixelFormat(int hdc, PIXELFORMATDESCRIPTOR *ppfd);
int SetPixelFormat(int hdc, int format, PIXELFORMATDESCRIPTOR *ppfd);
int wglCreateContext(int hdc);
int wglMakeCurrent(int hdc, int hglrc);
int wglDeleteContext(int hglrc);
int SwapBuffers(int hdc);
AUX_RGBImageRec *auxDIBImageLoadA(const char *name);

#ifdef COMPILETOLIB
/* Marks the object build. */
const char ScopeDashboardBuild[] = "scope-dashboard";
#endif

/* ---- state ---- */
int pfm0, pfm, tmrSimDat;
int cbDisp1, cbDisp2, cbSimDat;
int tbxscale, tbyscale, tbbkclr;
int cbWave, cbHisto, cbClock, cbDigit;

unsigned char waveData[16][1024];
int waveDataCount[16];
int maxWaveCount;
unsigned char DispChannel[16] = {1, 1};
int xscale, yscale, bkColor;
int dispWave, dispHisto, dispClock, dispDigit;
unsigned char closing = 0;
unsigned char NeedRedraw = 1;
unsigned int framecount = 0;
unsigned int starttime;
unsigned int Start = 0;
int mx = 0, my = 0;
int mdx = -1, mdy = -1;
int mux = -1, muy = -1;
int md = 0;
double offsetx = 0, offsety = 0;
double zoom = 1.0;
int wd, ht;
float imgX0 = -20, imgX1 = 20, imgY0 = -8, imgY1 = 8;

/* GL context, viewport and texture. */
int hdc;
int hglrc;
GLuint texture;
int winwidth, winheight;

/* ==== SHX reader begin ==== */
/* The SHX shape-font reader: shape fonts, big fonts and Unicode fonts.
 * Compiled on its own by the reader tests, against their own DrawLine,
 * printf and ShowMessage. */
typedef struct ShxShapeEntry {
  int Code;   /* shape number; lead byte * 256 + trail byte for GBK */
  int Offset; /* data position in Bytes, -1 when the data lies outside the file */
  int Length; /* data byte count */
} ShxShapeEntry;

typedef struct ShxFont {
  int Loaded;
  int ShapeCount;
  unsigned char *Bytes; /* the file and 256 zero bytes */
  int Size;             /* file size */
  ShxShapeEntry *Index;
  int Kind; /* 1 shape, 2 big font, 3 Unicode font */
  int DownLine;
  int UpLine;
  double Scale;
} ShxFont;

void DrawLine(ShxFont *font, double x0, double y0, double x1, double y1);

static int shx_u16(const unsigned char *p) { return p[0] | (p[1] << 8); }
static int shx_u32(const unsigned char *p) {
  return (int)((unsigned int)p[0] | ((unsigned int)p[1] << 8) | ((unsigned int)p[2] << 16) |
               ((unsigned int)p[3] << 24));
}

static void shx_release(ShxFont *font) {
  free(font->Bytes);
  free(font->Index);
  free(font);
}

/* Reads name, above, below and mode from font information of len bytes. */
static void shx_font_info(ShxFont *font, int at, int len) {
  const unsigned char *p = font->Bytes + at;
  int n = 0;
  while (n < len && p[n] != 0) n++;
  printf("font info:%.*s", n, (const char *)p);
  if (n < len) {
    /* The three bytes after the name lie within the file or its zero tail. */
    printf("baseline up,down:%d,%d", p[n + 1], p[n + 2]);
    printf("display mode:%d", p[n + 3]);
    font->UpLine = p[n + 1];
    font->DownLine = p[n + 2];
  }
}

/* The entry's data when it lies within the file, else marked absent. */
static void shx_set_entry(ShxFont *font, int i, int code, int offset, int length) {
  ShxShapeEntry *e = &font->Index[i];
  e->Code = code;
  e->Length = length;
  e->Offset = (offset >= 0 && length >= 0 && offset <= font->Size - length) ? offset : -1;
}

int GetShxFontHeight(ShxFont *font) { return font ? font->UpLine - font->DownLine : 0; }

ShxFont *CreateShxFont(char *name) {
  FILE *f = fopen(name, "rb");
  ShxFont *font;
  long size;
  int i, end = -1, at, count;
  char *tag;
  if (!f) {
    ShowMessage("File not found!");
    return 0;
  }
  fseek(f, 0, SEEK_END);
  size = ftell(f);
  fseek(f, 0, SEEK_SET);
  if (size < 0 || size > 0x7fffff00L) {
    fclose(f);
    return 0;
  }
  printf("ShxFile:%s len:%d", name, (int)size);
  font = (ShxFont *)calloc(1, sizeof(ShxFont));
  if (!font) {
    fclose(f);
    return 0;
  }
  font->Bytes = (unsigned char *)calloc(1, (size_t)size + 256);
  if (!font->Bytes) {
    fclose(f);
    free(font);
    return 0;
  }
  font->Size = (int)fread(font->Bytes, 1, (size_t)size, f);
  fclose(f);
  font->Scale = 1.0;
  font->Loaded = 0;

  for (i = 0; i + 2 < font->Size; i++) {
    if (font->Bytes[i] == 13 && font->Bytes[i + 1] == 10 && font->Bytes[i + 2] == 26) {
      end = i + 2;
      break;
    }
  }
  if (end < 0) {
    shx_release(font);
    return 0;
  }
  font->Bytes[end] = 0;
  tag = (char *)font->Bytes;
  printf("File TAG:%s", tag);
  for (i = 0; i < end; i++) {
    if (font->Bytes[i] >= 'A' && font->Bytes[i] <= 'Z') font->Bytes[i] += 'a' - 'A';
  }
  if (strstr(tag, "shape")) font->Kind = 1;
  else if (strstr(tag, "bigfont")) font->Kind = 2;
  else if (strstr(tag, "unifont")) font->Kind = 3;
  else {
    shx_release(font);
    return 0;
  }
  at = end + 1;

  if (font->Kind == 1 || font->Kind == 2) {
    int head = font->Kind == 1 ? 6 : 10, entry = font->Kind == 1 ? 4 : 8, data;
    if (at + head > font->Size) {
      shx_release(font);
      return 0;
    }
    count = font->Kind == 1 ? shx_u16(font->Bytes + at + 4) : shx_u16(font->Bytes + at + 2);
    at += head;
    /* Only the entries that lie within the file are read. */
    if (count > (font->Size - at) / entry) count = (font->Size - at) / entry;
    font->Index = (ShxShapeEntry *)calloc((size_t)(count > 0 ? count : 1), sizeof(ShxShapeEntry));
    if (!font->Index) {
      shx_release(font);
      return 0;
    }
    data = at + count * entry;
    for (i = 0; i < count; i++) {
      const unsigned char *p = font->Bytes + at + i * entry;
      int len = shx_u16(p + 2);
      if (font->Kind == 1) {
        shx_set_entry(font, i, shx_u16(p), data, len);
        data += len;
      } else {
        shx_set_entry(font, i, shx_u16(p), shx_u32(p + 4), len);
      }
    }
    font->ShapeCount = count;
    if (count > 0 && font->Index[0].Offset >= 0)
      shx_font_info(font, font->Index[0].Offset, font->Index[0].Length);
  } else {
    int n, cap;
    if (at + 6 > font->Size) {
      shx_release(font);
      return 0;
    }
    count = shx_u32(font->Bytes + at);
    n = shx_u16(font->Bytes + at + 4);
    at += 6;
    if (n > font->Size - at) {
      shx_release(font);
      return 0;
    }
    shx_font_info(font, at, n);
    at += n;
    /* Every shape takes at least its four header bytes. */
    cap = (font->Size - at) / 4;
    if (count < 0 || count > cap) count = cap;
    font->Index = (ShxShapeEntry *)calloc((size_t)(count > 0 ? count : 1), sizeof(ShxShapeEntry));
    if (!font->Index) {
      shx_release(font);
      return 0;
    }
    for (i = 0; i < count && at + 4 <= font->Size; i++) {
      int len = shx_u16(font->Bytes + at + 2);
      shx_set_entry(font, i, shx_u16(font->Bytes + at), at + 4, len);
      at += 4 + len;
    }
    font->ShapeCount = i;
  }
  printf("Font num:%d", font->ShapeCount);
  printf("Font Height:%d", GetShxFontHeight(font));
  font->Loaded = 1;
  return font;
}

void FreeShxFont(ShxFont *font) {
  if (font) shx_release(font);
}

/* One displacement in interpreter units: a line when the pen is down. */
static void shx_move(ShxFont *font, double *x, double *y, double dx, double dy, int pen) {
  if (pen) DrawLine(font, *x, *y, *x + dx, *y + dy);
  *x += dx;
  *y += dy;
}

/* The pen's end point of an arc from start angle a0 to end angle a1 (degrees)
 * of radius rho. */
static void shx_arc_end(double *x, double *y, double rho, double a0, double a1) {
  a0 = a0 * 3.14159 / 180;
  a1 = a1 * 3.14159 / 180;
  *x += 2 * rho * (cos(a1) - cos(a0));
  *y += 2 * rho * (sin(a1) - sin(a0));
}

void ReadAShape(ShxFont *font, int number, int override) {
  static const signed char dirs[16][2] = {{2, 0},  {2, 1},   {2, 2},   {1, 2},  {0, 2},   {-1, 2},
                                          {-2, 2}, {-2, 1},  {-2, 0},  {-2, -1}, {-2, -2}, {-1, -2},
                                          {0, -2}, {1, -2},  {2, -2},  {2, -1}};
  const unsigned char *p;
  ShxShapeEntry *e = 0;
  int pen = 1, skip = 0, sp = 0, i, pos, end;
  double x = 0, y = 0, f = 1, stack[9][2];
  if (!font || !font->Index || number == 0) return;
  if (override != 0) {
    if (override > 0 && override < font->ShapeCount) e = &font->Index[override];
  } else {
    for (i = 0; i < font->ShapeCount; i++) {
      if (font->Index[i].Code == number) {
        e = &font->Index[i];
        break;
      }
    }
  }
  if (!e || e->Offset < 0) return;
  p = font->Bytes + e->Offset;
  end = e->Length;
  pos = 0;
  while (pos < end && p[pos] != 0) pos++;
  pos++;
  /* need(k): k operand bytes remain in the shape, else it ends. */
#define need(k) \
  if (pos + (k) > end) return
  while (pos < end) {
    int b = p[pos++];
    int act = !skip;
    skip = 0;
    if (b == 0) return;
    if (b >= 16) {
      int len = b >> 4, d = b & 15;
      if (act) shx_move(font, &x, &y, dirs[d][0] * len * f, dirs[d][1] * len * f, pen);
      continue;
    }
    switch (b) {
      case 1:
        if (act) pen = 1;
        break;
      case 2:
        if (act) pen = 0;
        break;
      case 3:
        need(1);
        if (act && p[pos] != 0) f = f / p[pos];
        pos++;
        break;
      case 4:
        need(1);
        if (act) f = f * p[pos];
        pos++;
        break;
      case 5:
        if (act && sp < 9) {
          stack[sp][0] = x;
          stack[sp][1] = y;
          sp++;
        }
        break;
      case 6:
        if (act && sp > 0) {
          sp--;
          x = stack[sp][0];
          y = stack[sp][1];
        }
        break;
      case 7:
        need(font->Kind == 1 ? 1 : 2);
        pos += font->Kind == 1 ? 1 : 2;
        break;
      case 8:
        need(2);
        if (act)
          shx_move(font, &x, &y, 2 * (signed char)p[pos] * f, 2 * (signed char)p[pos + 1] * f, pen);
        pos += 2;
        break;
      case 9:
        for (;;) {
          int dx, dy;
          need(2);
          dx = (signed char)p[pos];
          dy = (signed char)p[pos + 1];
          pos += 2;
          if (dx == 0 && dy == 0) break;
          if (act) shx_move(font, &x, &y, 2 * dx * f, 2 * dy * f, pen);
        }
        break;
      case 10: {
        int r, fl, s, n;
        need(2);
        r = p[pos];
        fl = p[pos + 1];
        pos += 2;
        s = (fl >> 4) & 7;
        n = fl & 7;
        if (act) shx_arc_end(&x, &y, r * f, 45.0 * s, (fl & 0x80) ? 45.0 * (s - n) : 45.0 * (s + n));
        break;
      }
      case 11: {
        int so, eo, fl, s, n, cw, oct;
        double rho, a0, a1;
        need(5);
        so = p[pos];
        eo = p[pos + 1];
        rho = (256 * p[pos + 2] + p[pos + 3]) * f;
        fl = p[pos + 4];
        pos += 5;
        s = (fl >> 4) & 7;
        n = fl & 7;
        cw = (fl & 0x80) != 0;
        a0 = 45.0 * s + 45.0 * so / 256;
        if (eo > 0) oct = cw ? s - n + 1 : s + n - 1;
        else oct = cw ? s - n : s + n;
        a1 = cw ? 45.0 * oct - 45.0 * eo / 256 : 45.0 * oct + 45.0 * eo / 256;
        if (act) shx_arc_end(&x, &y, rho, a0, a1);
        break;
      }
      case 12:
        need(3);
        if (act) shx_move(font, &x, &y, 2 * (signed char)p[pos] * f, 2 * (signed char)p[pos + 1] * f, 0);
        pos += 3;
        break;
      case 13:
        for (;;) {
          int dx, dy, bulge;
          need(2);
          dx = (signed char)p[pos];
          dy = (signed char)p[pos + 1];
          pos += 2;
          if (dx == 0 && dy == 0) break;
          need(1);
          bulge = p[pos++];
          if (act) shx_move(font, &x, &y, 2 * dx * f, 2 * dy * f, bulge == 0 ? pen : 0);
        }
        break;
      case 14:
        if (act) skip = 1;
        break;
      default: /* 15 */
        break;
    }
  }
#undef need
}
/* ==== SHX reader end ==== */

ShxFont *sfHz, *sfChar;

void DrawLine(ShxFont *font, double x0, double y0, double x1, double y1) {
  int h = GetShxFontHeight(font);
  double k;
  if (h <= 0) return;
  k = (5.0 / h) * font->Scale;
  x0 *= k;
  y0 *= k;
  x1 *= k;
  y1 *= k;
  /* Factors of a damaged font can overflow: such a line is left out. */
  if (!(fabs(x0) + fabs(y0) + fabs(x1) + fabs(y1) < 1e30)) return;
  glBegin(GL_LINES);
  glVertex3d(x0 + 0.3 * y0, y0, 0);
  glVertex3d(x1 + 0.3 * y1, y1, 0);
  glEnd();
}

void ReadCharShape(ShxFont *font, int number, int override) {
  if (font && font->Loaded) ReadAShape(font, number, override);
}

void glShxPrint(const char *fmt, ...) {
  char text[256];
  va_list ap;
  int i = 0;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  while (text[i]) {
    unsigned char b = (unsigned char)text[i];
    if (b < 0x80) {
      ReadCharShape(sfChar, b, 0);
      glTranslated(14, 0, 0);
      i++;
    } else {
      if (!text[i + 1]) break;
      glTranslated(0, -3.5, 0);
      ReadCharShape(sfHz, b * 256 + (unsigned char)text[i + 1], 0);
      glTranslated(22, 3.5, 0);
      i += 2;
    }
  }
}

/* ---- OpenGL scene ---- */

void FormCreate() {
  PIXELFORMATDESCRIPTOR pfd;
  int format;
  memset(&pfd, 0, sizeof pfd);
  pfd.nSize = sizeof pfd;
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = 24;
  pfd.iLayerType = PFD_MAIN_PLANE;
  hdc = GetDC(GetFormHandle(pfm));
  format = ChoosePixelFormat(hdc, &pfd);
  SetPixelFormat(hdc, format, &pfd);
  hglrc = wglCreateContext(hdc);
  wglMakeCurrent(hdc, hglrc);
}

int InitGL() {
  AUX_RGBImageRec *image = 0;
  FILE *f = fopen("dat/mf.bmp", "rb");
  if (f) {
    fclose(f);
    image = auxDIBImageLoadA("dat/mf.bmp");
  }
  if (!image) {
    printf("LoadGLTextures error!");
    return 0;
  }
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexImage2D(GL_TEXTURE_2D, 0, 3, image->sizeX, image->sizeY, 0, GL_RGB, GL_UNSIGNED_BYTE,
               image->data);
  free(image->data);
  free(image);
  glEnable(GL_TEXTURE_2D);
  glShadeModel(GL_SMOOTH);
  glClearColor(0.1f, 0.0f, 0.0f, 1.0f);
  glClearDepth(1.0);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE);
  glEnable(GL_BLEND);
  return 1;
}

void ResizeGl() {
  double dx = mux + offsetx - mdx, dy = muy + offsety - mdy;
  /* A panel of no width counts as one pixel wide. */
  double w = winwidth > 0 ? winwidth : 1, h = winheight > 0 ? winheight : 1;
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  if (h >= w / 1.8)
    glOrtho(-22.5 * zoom, 22.5 * zoom, -22.5 * h / w * zoom, 22.5 * h / w * zoom, -20, 20);
  else
    glOrtho(-10 * w / h * zoom, 10 * w / h * zoom, -10 * zoom, 10 * zoom, -20, 20);
  glTranslated(792 * dx / w * 0.066 * zoom, -dy * 0.066 * zoom, 0);
  glMatrixMode(GL_MODELVIEW);
}

void ReSizeGLScene(int w, int h) {
  if (h == 0) h = 1;
  if (w == 0) w = 1;
  winwidth = w;
  winheight = h;
  glViewport(0, 0, w, h);
  ResizeGl();
  glLoadIdentity();
  glDrawBuffer(GL_BACK);
}

void ScreenToGL(float *out, int x, int y) {
  GLdouble model[16], proj[16], ox, oy, oz;
  GLint view[4];
  glGetDoublev(GL_MODELVIEW_MATRIX, model);
  glGetDoublev(GL_PROJECTION_MATRIX, proj);
  glGetIntegerv(GL_VIEWPORT, view);
  gluUnProject(x, view[3] - y, 0, model, proj, view, &ox, &oy, &oz);
  out[0] = (float)ox;
  out[1] = (float)oy;
  out[2] = (float)oz;
}

static void blend_additive() { glBlendFunc(GL_SRC_ALPHA, GL_ONE); }
static void blend_normal() { glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); }
static void blend_shadow() { glBlendFunc(GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA); }

static void quad(double x0, double y0, double x1, double y1) {
  glBegin(GL_QUADS);
  glVertex2d(x0, y0);
  glVertex2d(x1, y0);
  glVertex2d(x1, y1);
  glVertex2d(x0, y1);
  glEnd();
}

static void outline(double x0, double y0, double x1, double y1) {
  glBegin(GL_LINE_LOOP);
  glVertex2d(x0, y0);
  glVertex2d(x1, y0);
  glVertex2d(x1, y1);
  glVertex2d(x0, y1);
  glEnd();
}

static void line(double x0, double y0, double x1, double y1) {
  glBegin(GL_LINES);
  glVertex2d(x0, y0);
  glVertex2d(x1, y1);
  glEnd();
}

void DrawGrid() {
  double W = imgX1 - imgX0, H = imgY1 - imgY0, cw = W / 24, ch = H / 10;
  int r, j, i, p;
  glLoadIdentity();
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  blend_additive();
  glColor4f(0, 0.1 + bkColor / 80.0, 0.1 + bkColor / 80.0, 1);
  quad(imgX0, imgY0, imgX1, imgY1);
  glEnable(GL_BLEND);
  glColor4f(0, 0.3, 0, 0.3);
  for (r = 0; r < 10; r++) {
    for (j = 0; j <= 22; j += 2) {
      int col = j + r % 2;
      quad(imgX0 + col * cw + 0.04, imgY0 + r * ch + 0.04, imgX0 + (col + 1) * cw - 0.04,
           imgY0 + (r + 1) * ch - 0.04);
    }
  }
  for (p = 1; p <= 2; p++) {
    glLoadIdentity();
    glLineWidth(1.2 * (3 - p));
    glColor4f(0, 1, 1, 0.06 * p);
    glBegin(GL_LINES);
    for (i = 0; i <= 10; i++) {
      glVertex2d(imgX0, imgY0 + i * H / 10);
      glVertex2d(imgX1, imgY0 + i * H / 10);
    }
    for (i = 0; i <= 24; i++) {
      glVertex2d(imgX0 + i * W / 24, imgY0);
      glVertex2d(imgX0 + i * W / 24, imgY1);
    }
    glEnd();
  }
}

void DrawFrame() {
  double W = imgX1 - imgX0, H = imgY1 - imgY0;
  int i;
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  glLoadIdentity();
  glColor4f(0, 0.05, 0.05, 1);
  quad(imgX0 - 10, imgY0 - 10, imgX0, imgY1 + 10);
  quad(imgX0 - 10, imgY1, imgX1 + 10, imgY1 + 10);
  quad(imgX1, imgY0 - 10, imgX1 + 10, imgY1 + 10);
  quad(imgX0 - 10, imgY0 - 10, imgX1 + 10, imgY0);
  glLineWidth(1);
  glColor4f(0, 1, 1, 1);
  glEnable(GL_BLEND);
  if (dispClock || dispDigit) {
    glLineWidth(2);
    glColor4f(0, 1, 1, 0.5 + bkColor / 80.0);
    outline(imgX0, imgY0, imgX1, imgY1);
    return;
  }
  glLoadIdentity();
  glLineWidth(1);
  line(imgX0, imgY0 - 0.2, imgX1, imgY0 - 0.2);
  line(imgX0 - 0.2, imgY0, imgX0 - 0.2, imgY1);
  for (i = 0; i <= 120; i++) {
    double x = imgX0 + i * W / 120;
    glLineWidth(i % 5 == 0 ? 2 : 1);
    line(x, imgY0 - 0.2, x, i % 5 == 0 ? imgY0 - 0.8 : imgY0 - 0.6);
  }
  for (i = 0; i <= 50; i++) {
    double y = imgY0 + i * H / 50;
    glLineWidth(i % 5 == 0 ? 2 : 1);
    line(imgX0 - 0.2, y, i % 5 == 0 ? imgX0 - 0.8 : imgX0 - 0.6, y);
  }
  glLineWidth(1);
  glColor4f(0, 1, 1, 1);
  for (i = 0; i <= 24; i += 2) {
    glLoadIdentity();
    glTranslated(imgX0 + i * W / 24 - 0.8, imgY0 - 1.6, 0);
    glScaled(0.04, 0.04, 1);
    glShxPrint("%2d", i);
  }
  for (i = 0; i <= 10; i += 2) {
    glLoadIdentity();
    glTranslated(imgX0 - 2 - (i == 10 ? 0.5 : 0), imgY0 + i * H / 10 - 0.3, 0);
    glScaled(0.04, 0.04, 1);
    glShxPrint("%2d", 10 * i);
  }
  glLoadIdentity();
}

/* The wave's vertical gain divisor, kept away from zero. */
static double wave_divisor() {
  double d = 1 - yscale / 50.0;
  return d < 0.02 ? 0.02 : d;
}

static void wave_strip(int c, double ox, double oy, int from, int to) {
  double xs = 6 - xscale / 10.0, yd = wave_divisor();
  int i;
  glBegin(GL_LINE_STRIP);
  for (i = from; i <= to; i++)
    glVertex2d(imgX0 + ox + i / xs, imgY0 + oy + 0.035 * waveData[c][i] / yd);
  glEnd();
}

void DrawDataWave(int c, double ox, double oy, double r, double g, double b) {
  int n = waveDataCount[c], m = maxWaveCount, e, k, k0;
  double xs = 6 - xscale / 10.0;
  glEnable(GL_LINE_SMOOTH);
  glEnable(GL_POLYGON_SMOOTH);
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  if (m > 1024) m = 1024;
  if (n < 0 || n >= 1024) n = 0;
  e = n + 5 < m ? n + 5 : m - 1;
  k0 = 4 - wd / 300;
  if (k0 < 0) k0 = 0;
  for (k = k0; k <= 4; k++) {
    glLoadIdentity();
    glLineWidth(1.2 * (5 - k));
    glColor4f(r, g, b, 0.1 * k);
    wave_strip(c, ox, oy, 0, n);
    glColor4f(r, g, b, 0.02 * k);
    wave_strip(c, ox, oy, n, e);
    glColor4f(r, g, b, 0.1 * k);
    wave_strip(c, ox, oy, n + 5, m - 1);
  }
  glColor4f(r, g, b, 0.2);
  quad(imgX0 + ox + n / xs, imgY0, imgX0 + ox + (n + 5) / xs, imgY0 + 20);
}

void DrawHistogram(int c, double bx, double by, double w, double r, double g, double b) {
  int v = waveData[c][waveDataCount[c]];
  double h = 0.015 * v * (2 + yscale / 25.0);
  double x0 = imgX0 + bx, y0 = imgY0 + by, x1 = x0 + w, y1 = y0 + h;
  glLineWidth(1);
  glLoadIdentity();
  glEnable(GL_BLEND);
  glBegin(GL_QUADS);
  glColor4f(r, g, b, 0.8);
  glVertex2d(x0, y0);
  glVertex2d(x1, y0);
  glColor4f(r, g, b, 0.2);
  glVertex2d(x1, y1);
  glVertex2d(x0, y1);
  glEnd();
  glDisable(GL_BLEND);
  glColor4f(r, g, b, 0.8);
  outline(x0, y0, x1, y1);
  glEnable(GL_BLEND);
}

void Draw7Seg(int digit, double x, double y, double z, double size, double r, double g, double b,
              double alpha, double W7, double t, double s) {
  static const char lit[10][8] = {{0, 1, 2, 3, 4, 5, -1}, {3, 5, -1},          {0, 1, 2, 5, 6, -1},
                                  {0, 1, 3, 5, 6, -1},    {3, 4, 5, 6, -1},    {0, 1, 3, 4, 6, -1},
                                  {0, 1, 2, 3, 4, 6, -1}, {1, 3, 5, -1},       {0, 1, 2, 3, 4, 5, 6},
                                  {0, 1, 3, 4, 5, 6, -1}};
  double gg = 0.3, e = 0.5, c = 0.707 * gg, k = (e - c) / 2;
  double seg[7][6][2];
  int i, j;
  double s0[6][2] = {{e, 0}, {k + c, k}, {t + c, t}, {W7 - t - c, t}, {W7 - k - c, k}, {W7 - e, 0}};
  double s2[6][2] = {{0, e},         {k, k + c},   {t, t + c},
                     {t, 5 - t / 2 - c}, {t / 2, 5 - c}, {0, 5 - t / 2 - c}};
  double s6[6][2] = {{t + c, 5 - t / 2},      {t / 2 + c, 5},         {t + c, 5 + t / 2},
                     {W7 - t - c, 5 + t / 2}, {W7 - t / 2 - c, 5}, {W7 - t - c, 5 - t / 2}};
  if (digit < 0 || digit > 9) digit = ((digit % 10) + 10) % 10;
  for (i = 0; i < 6; i++) {
    seg[0][i][0] = s0[i][0];
    seg[0][i][1] = s0[i][1];
    seg[1][i][0] = s0[i][0];
    seg[1][i][1] = 10 - s0[i][1];
    seg[2][i][0] = s2[i][0];
    seg[2][i][1] = s2[i][1];
    seg[3][i][0] = W7 - s2[i][0];
    seg[3][i][1] = s2[i][1];
    seg[4][i][0] = s2[i][0];
    seg[4][i][1] = 10 - s2[i][1];
    seg[5][i][0] = W7 - s2[i][0];
    seg[5][i][1] = 10 - s2[i][1];
    seg[6][i][0] = s6[i][0];
    seg[6][i][1] = s6[i][1];
  }
  for (j = 0; j < 7; j++)
    for (i = 0; i < 6; i++) seg[j][i][0] += s * seg[j][i][1];
  glLoadIdentity();
  glTranslated(x, y, z);
  glScaled(size, size, size);
  for (j = 0; j < 7 && lit[digit][j] >= 0; j++) {
    int n = lit[digit][j];
    if (alpha > 0.9999) glDisable(GL_BLEND);
    glColor4f(r, g, b, alpha);
    glBegin(GL_POLYGON);
    for (i = 0; i < 6; i++) glVertex2d(seg[n][i][0], seg[n][i][1]);
    glEnd();
    glEnable(GL_BLEND);
    glColor4f(r, g, b, 1);
    glEnable(GL_LINE_SMOOTH);
    glBegin(GL_LINE_LOOP);
    for (i = 0; i < 6; i++) glVertex2d(seg[n][i][0], seg[n][i][1]);
    glEnd();
  }
  glEnable(GL_BLEND);
}

#define RAD(a) ((a) * 3.1415 / 180)

static int clock_m(int k, int n) { return k < n / 2 ? k : n - k; }
static double clock_theta(int k, int n, double a0) { return 3.1415 * k / n + a0; }

static void arc_quad(double r0, double r1, double a0, double a1) {
  glVertex2d(r0 * cos(a0), r0 * sin(a0));
  glVertex2d(r1 * cos(a0), r1 * sin(a0));
  glVertex2d(r1 * cos(a1), r1 * sin(a1));
  glVertex2d(r0 * cos(a1), r0 * sin(a1));
}

static void needle_points() {
  glVertex2d(-0.185, -0.8);
  glVertex2d(0.185, -0.8);
  glVertex2d(0.08, 3.5);
  glVertex2d(-0.08, 3.5);
  glVertex2d(-0.185, -0.8);
}

void DrawClock(double x, double y, double z, double r, double g, double b, double R1, double R2,
               char *title, int value) {
  double R3 = (R2 - R1) / 4;
  GLUquadricObj *q = gluNewQuadric();
  int k, i;
  static const int div[4] = {1000, 100, 10, 1};

  /* shadow */
  glLoadIdentity();
  glTranslated(x + 0.05 * R2, y - 0.05 * R2, z);
  blend_shadow();
  glEnable(GL_BLEND);
  glBegin(GL_TRIANGLE_FAN);
  glColor4f(0, 0, 0, 1);
  glVertex2d(1.9, -1.9);
  glColor4f(1, 1, 1, 1);
  for (k = 0; k <= 128; k++)
    glVertex2d(1.1 * R2 * cos(3.1415 * k / 32), 1.1 * R2 * sin(3.1415 * k / 32));
  glEnd();
  /* bezel */
  glLoadIdentity();
  glTranslated(x, y, z);
  glDisable(GL_BLEND);
  gluQuadricDrawStyle(q, GLU_FILL);
  glColor4f(0.5 * r, 0.5 * g, 0.5 * b, 0.7);
  gluDisk(q, R1, R2, 128, 1);
  /* rim line */
  blend_normal();
  glEnable(GL_BLEND);
  glLineWidth(1.5);
  gluQuadricDrawStyle(q, GLU_LINE);
  glColor4f(0.3 * r, 0.3 * g, 0.3 * b, 0.5);
  gluDisk(q, R2, R2, 128, 1);
  /* face */
  glDisable(GL_BLEND);
  glLineWidth(1);
  gluQuadricDrawStyle(q, GLU_FILL);
  glColor4f(0.6 * r, 0.6 * g, 0.6 * b, 0.8);
  gluDisk(q, 0, R1, 128, 3);
  /* face shading */
  blend_normal();
  glEnable(GL_BLEND);
  glBegin(GL_TRIANGLE_FAN);
  glColor4f(r, g, b, 0.99);
  glVertex2d(0, 0);
  for (k = 0; k <= 64; k++) {
    double a = 3.1415 * k / 32;
    glColor4f(r, g, b, 0.8 - 0.2 * sin(a - 3.925));
    glVertex2d(R1 * cos(a), R1 * sin(a));
  }
  glEnd();
  /* face edge */
  gluQuadricDrawStyle(q, GLU_LINE);
  glColor4f(0.5, 0.5, 0.5, 0.8);
  gluDisk(q, R1, R1, 128, 1);
  /* ticks */
  glColor4f(0, 0, 0, 0.9);
  for (i = 0; i <= 100; i += 2) {
    double a = RAD(2.4 * i - 30), r0 = i % 10 == 0 ? 0.91 * R1 : 0.92 * R1;
    glLineWidth(i % 10 == 0 ? 2 : 1);
    line(r0 * cos(a), r0 * sin(a), 0.97 * R1 * cos(a), 0.97 * R1 * sin(a));
  }
  /* upper shade */
  glLoadIdentity();
  glTranslated(x, y, z);
  blend_normal();
  glBegin(GL_QUADS);
  for (k = 0; k < 64; k++) {
    double a0 = clock_theta(k, 64, 0.785), a1 = clock_theta(k + 1, 64, 0.785);
    double p0 = R1 - clock_m(k, 64) / 64.0 - 0.62, p1 = R1 - clock_m(k + 1, 64) / 64.0 - 0.62;
    glColor4f(0.5, 0.5, 0.5, 0);
    glVertex2d(1.1 * p0 * cos(a0), 1.1 * p0 * sin(a0));
    glVertex2d(1.1 * p1 * cos(a1), 1.1 * p1 * sin(a1));
    glColor4f(0.3, 0.3, 0.3, 0.7);
    glVertex2d(R1 * cos(a1), R1 * sin(a1));
    glVertex2d(R1 * cos(a0), R1 * sin(a0));
  }
  glEnd();
  /* upper glow */
  glLoadIdentity();
  glTranslated(x, y, z);
  blend_additive();
  glBegin(GL_QUADS);
  for (k = 0; k < 128; k++) {
    double a0 = clock_theta(k, 128, 0.785), a1 = clock_theta(k + 1, 128, 0.785);
    int m = clock_m(k, 128), m1 = k < 64 ? m + 1 : m - 1;
    glColor4f(r, g, b, 1.2 * m / 128);
    glVertex2d(R2 * cos(a0), R2 * sin(a0));
    glVertex2d((R1 + R3) * cos(a0), (R1 + R3) * sin(a0));
    glColor4f(r, g, b, 1.2 * m1 / 128);
    glVertex2d((R1 + R3) * cos(a1), (R1 + R3) * sin(a1));
    glVertex2d(R2 * cos(a1), R2 * sin(a1));
  }
  glEnd();
  /* upper dark */
  blend_normal();
  glBegin(GL_QUADS);
  for (k = 0; k < 128; k++) {
    glColor4f(0, 0, 0, 0.7 * clock_m(k, 128) / 128);
    arc_quad(R1 - 0.002, R1 + R3, clock_theta(k, 128, 0.785), clock_theta(k + 1, 128, 0.785));
  }
  glEnd();
  /* lower glow */
  glLoadIdentity();
  glTranslated(x, y, z);
  blend_normal();
  glBegin(GL_QUADS);
  for (k = 0; k < 128; k++) {
    glColor4f(r, g, b, 1.6 * clock_m(k, 128) / 128);
    arc_quad(R1 - 0.05, R1 + R3, clock_theta(k, 128, 3.92699075),
             clock_theta(k + 1, 128, 3.92699075));
  }
  glEnd();
  /* lower dark */
  glBegin(GL_QUADS);
  for (k = 0; k < 128; k++) {
    glColor4f(0, 0, 0, 0.7 * clock_m(k, 128) / 128);
    arc_quad(R1 + R3, R2, clock_theta(k, 128, 3.92699075), clock_theta(k + 1, 128, 3.92699075));
  }
  glEnd();
  /* rings */
  gluQuadricDrawStyle(q, GLU_LINE);
  glColor4f(0.7 * r, 0.7 * g, 0.7 * b, 0.8);
  gluDisk(q, R1 + R3 - 0.01, R1 + R3 + 0.01, 128, 1);
  glColor4f(0.5 * r, 0.5 * g, 0.5 * b, 0.2);
  gluDisk(q, R2 - 0.01, R2 - 0.01, 128, 1);
  /* read-out box */
  glLoadIdentity();
  glDisable(GL_BLEND);
  glColor4f(0.1 * r, 0.1 * g, 0.1 * b, 0.2);
  glBegin(GL_QUADS);
  glVertex3d(x - 0.35 * R1, y - 0.75 * R1, z);
  glVertex3d(x + 0.35 * R1, y - 0.75 * R1, z);
  glVertex3d(x + 0.35 * R1, y - 0.48 * R1, z);
  glVertex3d(x - 0.35 * R1, y - 0.48 * R1, z);
  glEnd();
  glEnable(GL_BLEND);
  glColor4f(r, g, b, 0.3);
  glBegin(GL_LINE_LOOP);
  glVertex3d(x - 0.35 * R1, y - 0.75 * R1, z);
  glVertex3d(x + 0.35 * R1, y - 0.75 * R1, z);
  glVertex3d(x + 0.35 * R1, y - 0.48 * R1, z);
  glVertex3d(x - 0.35 * R1, y - 0.48 * R1, z);
  glEnd();
  /* read-out digits */
  for (i = 0; i < 4; i++)
    Draw7Seg((value / div[i]) % 10, x - 0.3 * R1 + 0.15 * R1 * i, y - 0.7 * R1, z, 0.016 * R1, r,
             g, b, 0.8, 5, 0.9, 0.1);
  /* title */
  glLoadIdentity();
  glTranslated(x - R1 / 3.8, y + R1 / 3, 0);
  glScaled(0.03 * R1 / 4.8, 0.03 * R1 / 4.8, 1);
  blend_normal();
  glColor4f(0, 0, 0, 0.95);
  glShxPrint("%s", title);
  /* scale numbers */
  for (i = 0; i <= 100; i += 10) {
    double a = RAD(2.4 * i - 30);
    glLoadIdentity();
    glTranslated(x + 0.75 * R1 * cos(a) - 0.08 * R1, y + 0.8 * R1 * sin(a) - 0.08 * R1, 0);
    if (i == 0) glTranslated(-0.7, 0, 0);
    glScaled(0.007 * R1, 0.007 * R1, 1);
    glShxPrint("%d", 100 - i);
  }
  /* needle shadow */
  glLoadIdentity();
  glTranslated(x + 0.02 * R1, y - 0.02 * R1, z);
  glRotated(120 - value, 0, 0, 1);
  glScaled(0.28 * R1, 0.28 * R1, 1);
  glScaled(0.5, 1, 1);
  blend_shadow();
  glEnable(GL_BLEND);
  glBegin(GL_TRIANGLE_FAN);
  glColor4f(0, 0, 0, 0.3);
  glVertex2d(0, 0);
  glColor4f(1, 1, 1, 1);
  needle_points();
  glEnd();
  /* needle */
  glLoadIdentity();
  glTranslated(x, y, z);
  glRotated(120 - value, 0, 0, 1);
  glScaled(0.25 * R1, 0.25 * R1, 1);
  glScaled(0.5, 1, 1);
  glDisable(GL_BLEND);
  glColor4f(0.2, 0.2, 0.2, 0.5);
  glBegin(GL_TRIANGLE_FAN);
  glVertex2d(0, 0);
  needle_points();
  glEnd();
  blend_normal();
  glEnable(GL_BLEND);
  glColor4f(0.2, 0.2, 0.2, 0.9);
  glBegin(GL_LINE_LOOP);
  needle_points();
  glEnd();
  /* hub */
  glLoadIdentity();
  glTranslated(x, y, z);
  blend_normal();
  gluQuadricDrawStyle(q, GLU_LINE);
  glColor4f(0.8, 0.8, 0.8, 1);
  gluDisk(q, 0.06, 0.06, 6, 1);
  gluDeleteQuadric(q);
  glLoadIdentity();
}

void DrawMouseCursor() {
  float p[3];
  blend_normal();
  glLoadIdentity();
  ScreenToGL(p, mx, my);
  glDisable(GL_TEXTURE_2D);
  glTranslated(p[0], p[1], 0);
  if (md == 1) glRotated(3.0 * framecount, 0, 0, 1);
  glColor4f(1, 0, 0, 0.6);
  glBegin(GL_QUADS);
  glVertex3d(-0.3, -0.3, -20);
  glVertex3d(0.3, -0.3, -20);
  glVertex3d(0.3, 0.3, -20);
  glVertex3d(-0.3, 0.3, -20);
  glEnd();
  glColor4f(1, 0, 0, 1);
  glLineWidth(1.5);
  outline(-0.45, -0.45, 0.45, 0.45);
  glLineWidth(1);
  line(-1.9, 0, 1.9, 0);
  line(0, -1.9, 0, 1.9);
  glLoadIdentity();
}

void DrawFpsInfo() {
  unsigned int s;
  glLoadIdentity();
  glColor4f(0, 1, 0, 1);
  glTranslated(imgX0 + 5, imgY1 + 0.5, 0);
  glLineWidth(0.8);
  s = ((unsigned int)GetTickCount() - starttime) / 1000;
  if (s == 0) s = 1;
  glScaled(0.04, 0.04, 1);
  glShxPrint("示波器软件  -- OSCILLOSCOPE %03d [%03d,%03d]  FPS:%03d", Start, mx, my,
             framecount / s);
}

int DrawGLScene() {
  int c, v;
  if (closing == 1) return 0;
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  Start = (Start + 1) % 720;
  DrawGrid();
  if (dispWave != 0) {
    for (c = 0; c < 16; c++)
      if (DispChannel[c] == 1) DrawDataWave(c, 0, 6 * c + 3, 0, 1, c);
  }
  if (dispHisto == 1) {
    DrawHistogram(0, 6, 0, 8, 0, 1, 0);
    DrawHistogram(1, 20, 0, 8, 1, 0, 0);
  }
  DrawFrame();
  DrawFpsInfo();
  glEnable(GL_LINE_SMOOTH);
  glEnable(GL_POLYGON_SMOOTH);
  glLineWidth(1);
  if (dispClock != 0) {
    DrawClock(-8, 0.01, 0, 0, 1, 1, 6.7, 7.85, " CH01", waveData[0][waveDataCount[0]]);
    DrawClock(10, 0.01, 0, 1, 1, 1, 6.7, 7.85, " CH02", waveData[1][waveDataCount[1]]);
  }
  if (dispDigit != 0) {
    v = waveData[0][waveDataCount[0]];
    Draw7Seg(v / 100 % 10, -19, -6.8, 0, 1.35, 0, 1, 0, 0.3, 4, 0.6, 0.1);
    Draw7Seg(v / 10 % 10, -13, -6.8, 0, 1.35, 0, 1, 0, 0.3, 4, 0.6, 0.1);
    Draw7Seg(v % 10, -7, -6.8, 0, 1.35, 0, 1, 0, 0.3, 4, 0.6, 0.1);
    v = waveData[1][waveDataCount[1]];
    Draw7Seg(v / 100 % 10, 1, -6.8, 0, 1.35, 1, 0, 0, 0.5, 4, 0.6, 0.1);
    Draw7Seg(v / 10 % 10, 7, -6.8, 0, 1.35, 1, 0, 0, 0.5, 4, 0.6, 0.1);
    Draw7Seg(v % 10, 13, -6.8, 0, 1.35, 1, 0, 0, 0.5, 4, 0.6, 0.1);
  }
  DrawMouseCursor();
  framecount = framecount + 1;
  SwapBuffers(hdc);
  return 1;
}

/* ---- data entry ---- */

void AddWaveDataByte(int channel, unsigned char data) {
  if (channel < 0 || channel > 15 || maxWaveCount <= 0) return;
  waveDataCount[channel] = (waveDataCount[channel] + 1) % maxWaveCount;
  waveData[channel][waveDataCount[channel]] = data;
  NeedRedraw = 1;
}

void AddWaveDataBuf(int channel, unsigned char *data, int length) {
  int i;
  for (i = 0; i < length; i++) AddWaveDataByte(channel, data[i]);
  NeedRedraw = 1;
}

/* ---- events ---- */

void MainFormClose() {
  closing = 1;
  Wait(2);
}

void OnTerminate() {
  closing = 1;
  printf("terminate");
  Wait(2);
}

void FormDestroy(int sender) {
  closing = 1;
  Wait(2);
  printf("destroy");
}

void OnClose() {
  CloseForm(pfm0);
  printf("close");
}

void OnPaint(int sender) { NeedRedraw = 1; }

void OnResize(int sender) {
  int w = (int)GetProperty(pfm, "width", 0, 0), h = (int)GetProperty(pfm, "height", 0, 0);
  ReSizeGLScene(w, h);
  wd = w;
  ht = h;
  NeedRedraw = 1;
}

void OnMouseDown(int sender, int button, int shift, int x, int y) {
  mdx = x;
  mdy = y;
  mux = x;
  muy = y;
  md = 1;
  mx = x;
  my = y;
  NeedRedraw = 1;
}

void OnMouseWheel(int sender, int shift, int delta, int *pos, int *handled) {
  zoom = zoom + 4 * (-delta / 12000.0);
  if (zoom < 0.1) zoom = 0.1;
  ResizeGl();
  NeedRedraw = 1;
}

void OnMouseMove(int sender, int shift, int x, int y) {
  mx = x;
  my = y;
  if (md == 1) {
    mux = x;
    muy = y;
    OnMouseWheel(sender, shift, 0, 0, 0);
  }
  NeedRedraw = 1;
}

void OnMouseUp(int sender, int button, int shift, int x, int y) {
  mux = x;
  muy = y;
  md = 0;
  NeedRedraw = 1;
  offsetx += mux - mdx;
  offsety += muy - mdy;
  mx = x;
  my = y;
  mdx = mux;
  mdy = muy;
}

void OnTimer(int sender) {
  int i;
  double v;
  if (closing) return;
  for (i = 0; i < 2; i++) {
    v = 127 + 127 * sin(3.1415 * (framecount % 201) / 100);
    AddWaveDataByte(1, (unsigned char)(int)v);
    AddWaveDataByte(0, (unsigned char)(int)(255 - v));
  }
}

void OnTest(int sender) {
  DispChannel[0] = (unsigned char)GetProperty(cbDisp1, "checked", 0, 0);
  DispChannel[1] = (unsigned char)GetProperty(cbDisp2, "checked", 0, 0);
  NeedRedraw = 1;
}

void OnSimDat(int sender) {
  int i;
  if (GetProperty(cbSimDat, "checked", 0, 0) == 1) {
    SetProperty(tmrSimDat, "enabled", 1);
  } else {
    SetProperty(tmrSimDat, "enabled", 0);
    for (i = 0; i < 1024; i++) {
      AddWaveDataByte(0, 0);
      AddWaveDataByte(1, 0);
    }
  }
}

void OnXScaleClick(int sender) {
  xscale = (int)GetProperty(tbxscale, "Position", 0, 0);
  maxWaveCount = (int)((imgX1 - imgX0) * (6.0 - xscale / 10.0));
  yscale = (int)GetProperty(tbyscale, "Position", 0, 0);
  bkColor = (int)GetProperty(tbbkclr, "Position", 0, 0);
  dispHisto = (int)GetProperty(cbHisto, "checked", 0, 0);
  dispClock = (int)GetProperty(cbClock, "checked", 0, 0);
  dispDigit = (int)GetProperty(cbDigit, "checked", 0, 0);
  dispWave = (int)GetProperty(cbWave, "checked", 0, 0);
  if (sender != 0 && sender == cbClock && dispClock == 1) SetProperty(tbbkclr, "Position", 30);
  if (sender != 0 && (sender == cbHisto || sender == cbDigit || sender == cbWave))
    SetProperty(tbbkclr, "Position", 1);
  DrawGLScene();
}

static int check_box(char *kind, char *caption, int left, int top, int width, int checked,
                     void *onclick) {
  return CreateComponentEx(pfm0, kind, "caption", caption, "left", left, "top", top, "width",
                           width, "height", 20, "Anchors", "[akTop,akRight]", "checked", checked,
                           "OnClick", onclick, 0);
}

static void label(char *caption, int top) {
  CreateComponentEx(pfm0, "label", "left", 820, "top", top, "width", 80, "height", 20, "Anchors",
                    "[akTop,akRight]", "caption", caption, 0);
}

static int track_bar(int top) {
  return CreateComponentEx(pfm0, "TrackBar", "left", 810, "top", top, "width", 80, "height", 20,
                           "max", 50, "Anchors", "[akTop,akRight]", "OnChange", OnXScaleClick, 0);
}

int main() {
  int n;
  ClearVclControls();
  pfm0 = CreateComponentEx(0, "form", "caption", "示波器", "Width", 900, "height", 400,
                           "BorderIcons", "[biSystemMenu,biMaximize]", "position",
                           "poMainFormCenter", "formstyle", "fsstayontop", "OnClose", FormDestroy,
                           "OnPaint", OnPaint, "OnMouseWheel", OnMouseWheel, 0);
  pfm = CreateComponentEx(pfm0, "panel", "caption", "示波器", "Left", 10, "top", 10, "Width", 800,
                          "height", 380, "Anchors", "[akLeft,akTop,akRight,akBottom]", "cursor",
                          -1, "OnMouseDown", OnMouseDown, "OnMouseUp", OnMouseUp, "OnMouseMove",
                          OnMouseMove, "OnResize", OnResize, 0);
  tmrSimDat = CreateComponentEx(pfm0, "timer", "interval", 25, "enabled", 1, "ontimer", OnTimer, 0);

  cbDisp1 = check_box("CheckBox", "通道1", 820, 5, 60, 1, OnTest);
  cbDisp2 = check_box("CheckBox", "通道2", 820, 25, 60, 0, OnTest);
  cbSimDat = check_box("CheckBox", "模拟数据", 820, 45, 60, 1, OnSimDat);
  label("X轴比例：", 80);
  tbxscale = track_bar(95);
  label("Y轴比例：", 125);
  tbyscale = track_bar(140);
  label("背景亮度：", 170);
  tbbkclr = CreateComponentEx(pfm0, "TrackBar", "left", 810, "top", 185, "width", 80, "height", 20,
                              "max", 50, "position", 0, "Anchors", "[akTop,akRight]", "OnChange",
                              OnXScaleClick, 0);
  cbWave = check_box("radiobutton", "波形图", 820, 215, 60, 1, OnXScaleClick);
  cbHisto = check_box("radiobutton", "柱状图", 820, 235, 60, 0, OnXScaleClick);
  cbClock = check_box("radiobutton", "仪表盘", 820, 255, 60, 0, OnXScaleClick);
  cbDigit = check_box("radiobutton", "数值显示", 820, 275, 80, 0, OnXScaleClick);

  maxWaveCount = (int)(6.0 * (imgX1 - imgX0));
  FormCreate();
  OnResize(pfm);
  InitGL();
  sfHz = CreateShxFont("dat/HZTXT.SHX");
  if (sfHz) sfHz->Scale = 1.5;
  sfChar = CreateShxFont("dat/txt.SHX");
  DrawGLScene();
  starttime = (unsigned int)GetTickCount();
  SetProperty(pfm0, "visible", 1);
  OnXScaleClick(0);
  OnTest(0);

  n = 0;
  while (closing == 0) {
    if (NeedRedraw != 0) {
      NeedRedraw = 0;
      DrawGLScene();
    }
    n = n + 1;
    if (n % 2 == 1) Wait(1);
  }

  SetProperty(tmrSimDat, "enabled", 0);
  OnClose();
  wglMakeCurrent(0, 0);
  wglDeleteContext(hglrc);
  ReleaseDC(GetFormHandle(pfm), hdc);
  FreeShxFont(sfChar);
  FreeShxFont(sfHz);
  printf("exit");
  return 0;
}
