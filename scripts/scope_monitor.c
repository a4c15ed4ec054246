/* scope_monitor.c: the oscilloscope "示波器" of the older build.
 * Plots simulated data on channels 0-2 and, on channel 0, bytes received on
 * the window's serial port and the payloads of captured UDP and TCP packets.
 * Text is drawn with a bitmap font of display lists; two textured cubes spin
 * in the corner; a drag shows a selection rectangle.
 * Self-contained: it declares the host and window-system functions it uses
 * (handles are int) and includes only the GL headers and the C library. */
#include <GL/gl.h>
#include <GL/glu.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* ---- host functions ---- */
int CreateComponentEx(int parent, char *kind, ...);
int SetProperty(int component, char *name, long value);
long GetProperty(int component, char *name, char *buf, int buflen);
int GetFormHandle(int control);
void CloseForm(int form);
int ClearVclControls(void);
int Wait(int ms);
unsigned int GetTickCount(void);

/* ---- window-system binding of OpenGL, fonts, bitmaps ---- */
typedef struct {
  unsigned short nSize, nVersion;
  unsigned int dwFlags;
  unsigned char iPixelType, cColorBits, cRedBits, cRedShift, cGreenBits, cGreenShift, cBlueBits,
      cBlueShift, cAlphaBits, cAlphaShift, cAccumBits, cAccumRedBits, cAccumGreenBits,
      cAccumBlueBits, cAccumAlphaBits, cDepthBits, cStencilBits, cAuxBuffers, iLayerType,
      bReserved;
  unsigned int dwLayerMask, dwVisibleMask, dwDamageMask;
} PIXELFORMATDESCRIPTOR;

typedef struct {
  int sizeX, sizeY;
  unsigned char *data;
} AUX_RGBImageRec;

int GetDC(int hwnd);
int ReleaseDC(int hwnd, int hdc);
int ChoosePixelFormat(int hdc, PIXELFORMATDESCRIPTOR *pfd);
int SetPixelFormat(int hdc, int format, PIXELFORMATDESCRIPTOR *pfd);
int wglCreateContext(int hdc);
int wglMakeCurrent(int hdc, int hglrc);
int wglDeleteContext(int hglrc);
int SwapBuffers(int hdc);
int CreateFontA(int height, int width, int escapement, int orientation, int weight,
                unsigned italic, unsigned underline, unsigned strikeOut, unsigned charSet,
                unsigned outPrecision, unsigned clipPrecision, unsigned quality,
                unsigned pitchAndFamily, char *face);
int SelectObject(int hdc, int object);
int DeleteObject(int object);
int wglUseFontBitmapsA(int hdc, unsigned first, unsigned count, unsigned listBase);
AUX_RGBImageRec *auxDIBImageLoadA(char *fileName);

#define PFD_DOUBLEBUFFER 0x00000001
#define PFD_DRAW_TO_WINDOW 0x00000004
#define PFD_SUPPORT_OPENGL 0x00000020
#define PFD_TYPE_RGBA 0
#define PFD_MAIN_PLANE 0
#define FW_BOLD 700
#define ANSI_CHARSET 0
#define OUT_TT_PRECIS 4
#define CLIP_DEFAULT_PRECIS 0
#define ANTIALIASED_QUALITY 4
#define FF_DONTCARE 0
#define DEFAULT_PITCH 0

/* ---- state ---- */
#define RING 190

int pfm0, pfm, tmrSimDat;
int cbDisp1, cbDisp2, cbSimDat, cbFrame;
int tbxscale, tbyscale, tbbkclr;

float waveData[16][1024];
int waveDataCount[16];
unsigned char DispChannel[16] = {1, 1};
int xscale, yscale, bkColor;
int dispFrame;
unsigned char closing;
unsigned char NeedRedraw = 1;
unsigned int framecount;
unsigned int starttime;
unsigned int Start;
int mx, my;
int mdx = -1, mdy = -1;
int mux = -1, muy = -1;
int md;
int wd, ht;
float imgX0 = -20, imgX1 = 20, imgY0 = -8, imgY1 = 8;

int hdc, hglrc;
GLuint texture;
GLuint base;

/* ---- data entry ---- */
void AddWaveDataByte(int channel, unsigned char byte) {
  if (channel < 0 || channel > 15) return;
  waveDataCount[channel] = (waveDataCount[channel] + 1) % RING;
  waveData[channel][waveDataCount[channel]] = 0.015f * byte;
  NeedRedraw = 1;
}

void AddWaveDataBuf(int channel, unsigned char *data, int length) {
  int i;
  if (channel < 0 || channel > 15) return;
  for (i = 0; i < length; i++) AddWaveDataByte(channel, data[i]);
  NeedRedraw = 1;
}

/* ---- host events ---- */
void RecvSerialData(unsigned char *data, int length) { AddWaveDataBuf(0, data, length); }

void CapUdpData(unsigned int srcIp, int srcPort, unsigned int dstIp, int dstPort,
                unsigned char *data, int length) {
  AddWaveDataBuf(0, data, length);
}

void CapTcpData(unsigned int srcIp, int srcPort, unsigned int dstIp, int dstPort,
                unsigned char *data, int length) {
  AddWaveDataBuf(0, data, length);
}

void MainFormClose(void) {
  closing = 1;
  Wait(2);
}

void OnTerminate(void) {
  closing = 1;
  Wait(2);
}

/* ---- bitmap font ---- */
void BuildFont(void) {
  int font, oldfont;
  base = glGenLists(96);
  font = CreateFontA(-16, 0, 0, 0, FW_BOLD, 1, 0, 0, ANSI_CHARSET, OUT_TT_PRECIS,
                     CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, FF_DONTCARE | DEFAULT_PITCH,
                     "Bodoni MT Black");
  printf("font:%x", font);
  oldfont = SelectObject(hdc, font);
  wglUseFontBitmapsA(hdc, 32, 96, base);
  SelectObject(hdc, oldfont);
  DeleteObject(font);
}

void KillFont(void) {
  if (base) glDeleteLists(base, 96);
  base = 0;
}

void glPrint(const char *fmt, ...) {
  char text[256];
  va_list ap;
  if (fmt == NULL) return;
  va_start(ap, fmt);
  vsnprintf(text, sizeof(text), fmt, ap);
  va_end(ap);
  glPushAttrib(GL_LIST_BIT);
  glListBase(base - 32);
  glCallLists((GLsizei)strlen(text), GL_UNSIGNED_BYTE, text);
  glPopAttrib();
}

/* ---- GL set-up ---- */
void FormCreate(void) {
  PIXELFORMATDESCRIPTOR pfd;
  int format;
  memset(&pfd, 0, sizeof(pfd));
  pfd.nSize = sizeof(pfd);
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

int LoadGLTextures(void) {
  AUX_RGBImageRec *image = NULL;
  FILE *f = fopen("dat/mf.bmp", "rb");
  if (f) {
    fclose(f);
    image = auxDIBImageLoadA("dat/mf.bmp");
  }
  if (!image) return 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexImage2D(GL_TEXTURE_2D, 0, 3, image->sizeX, image->sizeY, 0, GL_RGB, GL_UNSIGNED_BYTE,
               image->data);
  free(image->data);
  free(image);
  return 1;
}

int InitGL(void) {
  if (!LoadGLTextures()) {
    printf("LoadGLTextures error!");
    return 0;
  }
  glEnable(GL_TEXTURE_2D);
  glShadeModel(GL_SMOOTH);
  glClearColor(0.1f, 0.0f, 0.0f, 1.0f);
  glClearDepth(1.0);
  glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE);
  glEnable(GL_BLEND);
  BuildFont();
  return 1;
}

void ReSizeGLScene(int w, int h) {
  if (h == 0) h = 1;
  if (w == 0) w = 1; /* a panel of width 0 would divide by zero below */
  glViewport(0, 0, w, h);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  if (w / 2 > h)
    glOrtho(-10.5 * w / h, 10.5 * w / h, -10.5, 10.5, -20, 20);
  else
    glOrtho(-20.5, 20.5, -20.5 * h / w, 20.5 * h / w, -20, 20);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glDrawBuffer(GL_BACK);
}

void ScreenToGL(float *out, int x, int y) {
  GLdouble model[16], proj[16], ox, oy, oz;
  GLint view[4];
  glGetDoublev(GL_MODELVIEW_MATRIX, model);
  glGetDoublev(GL_PROJECTION_MATRIX, proj);
  glGetIntegerv(GL_VIEWPORT, view);
  ox = oy = oz = 0;
  gluUnProject(x, view[3] - y, 0, model, proj, view, &ox, &oy, &oz);
  out[0] = (float)ox;
  out[1] = (float)oy;
  out[2] = (float)oz;
}

/* ---- drawing ---- */
void DrawGrid(void) {
  float W = imgX1 - imgX0, H = imgY1 - imgY0, cw = W / 24, ch = H / 10, g, x, y;
  int r, j, p, i;
  glLoadIdentity();
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  g = 0.1f + bkColor / 80.0f;
  glColor4f(0, g, g, 1);
  glBegin(GL_QUADS);
  glVertex2f(imgX0, imgY0);
  glVertex2f(imgX1, imgY0);
  glVertex2f(imgX1, imgY1);
  glVertex2f(imgX0, imgY1);
  glEnd();
  glEnable(GL_BLEND);
  glColor4f(0, 0.3f, 0, 0.3f);
  glBegin(GL_QUADS);
  for (r = 0; r < 10; r++) {
    for (j = 0; j <= 22; j += 2) {
      x = imgX0 + (j + r % 2) * cw;
      y = imgY0 + r * ch;
      glVertex2f(x + 0.04f, y + 0.04f);
      glVertex2f(x + cw - 0.04f, y + 0.04f);
      glVertex2f(x + cw - 0.04f, y + ch - 0.04f);
      glVertex2f(x + 0.04f, y + ch - 0.04f);
    }
  }
  glEnd();
  for (p = 1; p <= 2; p++) {
    glLoadIdentity();
    glLineWidth(1.2f * (3 - p));
    glColor4f(0, 1, 1, 0.06f * p);
    glBegin(GL_LINES);
    for (i = 0; i <= 10; i++) {
      glVertex2f(imgX0, imgY0 + i * H / 10);
      glVertex2f(imgX1, imgY0 + i * H / 10);
    }
    for (i = 0; i <= 24; i++) {
      glVertex2f(imgX0 + i * W / 24, imgY0);
      glVertex2f(imgX0 + i * W / 24, imgY1);
    }
    glEnd();
  }
}

/* The vertical gain 1 / (1 - yscale / 50), its divisor kept at 0.02 or more. */
static float GainDivisor(void) {
  float d = 1.0f - yscale / 50.0f;
  return d < 0.02f ? 0.02f : d;
}

static float WaveX(int i, float ox) { return imgX0 + ox + i / (6.0f - xscale / 10.0f); }

static void WaveStrip(int c, float ox, float oy, float div, int from, int to) {
  int i;
  glBegin(GL_LINE_STRIP);
  for (i = from; i <= to; i++) glVertex2f(WaveX(i, ox), imgY0 + oy + waveData[c][i] / div);
  glEnd();
}

void DrawDataWave(int c, float ox, float oy, float r, float g, float b) {
  int n = waveDataCount[c], m = RING, e, k, k0;
  float div = GainDivisor();
  glEnable(GL_LINE_SMOOTH);
  glDisable(GL_TEXTURE_2D);
  glEnable(GL_BLEND);
  e = n + 5 < m ? n + 5 : m - 1;
  k0 = 4 - wd / 300;
  if (k0 < 0) k0 = 0;
  for (k = k0; k <= 4; k++) {
    glLoadIdentity();
    glLineWidth(1.2f * (5 - k));
    glColor4f(r, g, b, 0.1f * k);
    WaveStrip(c, ox, oy, div, 0, n);
    glColor4f(r, g, b, 0.02f * k);
    WaveStrip(c, ox, oy, div, n, e);
    glColor4f(r, g, b, 0.1f * k);
    WaveStrip(c, ox, oy, div, n + 5, m - 1);
  }
  glColor4f(r, g, b, 0.2f);
  glBegin(GL_QUADS);
  glVertex2f(WaveX(n, ox), imgY0);
  glVertex2f(WaveX(n + 5, ox), imgY0);
  glVertex2f(WaveX(n + 5, ox), imgY0 + 20);
  glVertex2f(WaveX(n, ox), imgY0 + 20);
  glEnd();
}

void DrawRectangDataWave(int c, float bx, float by, float w, float r, float g, float b) {
  float h = waveData[c][waveDataCount[c]] * (2 + yscale / 25.0f);
  float x0 = imgX0 + bx, y0 = imgY0 + by, x1 = x0 + w, y1 = y0 + h;
  glLineWidth(1);
  glLoadIdentity();
  glEnable(GL_BLEND);
  glBegin(GL_QUADS);
  glColor4f(r, g, b, 0.8f);
  glVertex2f(x0, y0);
  glVertex2f(x1, y0);
  glColor4f(r, g, b, 0.2f);
  glVertex2f(x1, y1);
  glVertex2f(x0, y1);
  glEnd();
  glDisable(GL_BLEND);
  glColor4f(r, g, b, 0.8f);
  glBegin(GL_LINE_LOOP);
  glVertex2f(x0, y0);
  glVertex2f(x1, y0);
  glVertex2f(x1, y1);
  glVertex2f(x0, y1);
  glEnd();
  glEnable(GL_BLEND);
}

static void Quad(float x0, float y0, float x1, float y1) {
  glVertex2f(x0, y0);
  glVertex2f(x1, y0);
  glVertex2f(x1, y1);
  glVertex2f(x0, y1);
}

void DrawFrame(void) {
  float W = imgX1 - imgX0, H = imgY1 - imgY0;
  int i;
  glDisable(GL_TEXTURE_2D);
  glDisable(GL_BLEND);
  glLoadIdentity();
  glColor4f(0, 0.05f, 0.05f, 1);
  glBegin(GL_QUADS);
  Quad(imgX0 - 10, imgY0 - 10, imgX0, imgY1 + 10);
  Quad(imgX0 - 10, imgY1, imgX1 + 10, imgY1 + 10);
  Quad(imgX1, imgY0 - 10, imgX1 + 10, imgY1 + 10);
  Quad(imgX0 - 10, imgY0 - 10, imgX1 + 10, imgY0);
  glEnd();
  glDisable(GL_BLEND);
  glLineWidth(2.2f);
  glColor4f(0, 1, 1, 1);
  glBegin(GL_LINE_LOOP);
  Quad(imgX0, imgY0, imgX1, imgY1);
  glEnd();
  glLoadIdentity();
  glDisable(GL_BLEND);
  glColor4f(0, 1, 1, 0.6f);
  for (i = 0; i <= 23; i++) {
    glRasterPos2f(imgX0 + i * W / 24 - 0.3f, imgY0 - 0.8f);
    glPrint("%d", i);
  }
  for (i = 0; i <= 9; i++) {
    glRasterPos2f(imgX0 - 1, imgY0 + i * H / 10 - 0.3f);
    glPrint("%d", i);
  }
  glEnable(GL_BLEND);
}

/* The six faces: normal, then (s, t) and (x, y, z) of four corners. */
static const float cubeFaces[6][3 + 4 * 5] = {
    {0, 0, 1, 0, 0, -1, -1, 1, 1, 0, 1, -1, 1, 1, 1, 1, 1, 1, 0, 1, -1, 1, 1},
    {0, 0, -1, 1, 0, -1, -1, -1, 1, 1, -1, 1, -1, 0, 1, 1, 1, -1, 0, 0, 1, -1, -1},
    {0, 1, 0, 0, 1, -1, 1, -1, 0, 0, -1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, -1},
    {0, -1, 0, 1, 1, -1, -1, -1, 0, 1, 1, -1, -1, 0, 0, 1, -1, 1, 1, 0, -1, -1, 1},
    {1, 0, 0, 1, 0, 1, -1, -1, 1, 1, 1, 1, -1, 0, 1, 1, 1, 1, 0, 0, 1, -1, 1},
    {-1, 0, 0, 0, 0, -1, -1, -1, 1, 0, -1, -1, 1, 1, 1, -1, 1, 1, 0, 1, -1, 1, -1},
};

void glDrawCube(void) {
  int f, v;
  const float *p;
  glBegin(GL_QUADS);
  for (f = 0; f < 6; f++) {
    glNormal3f(cubeFaces[f][0], cubeFaces[f][1], cubeFaces[f][2]);
    for (v = 0; v < 4; v++) {
      p = &cubeFaces[f][3 + 5 * v];
      glTexCoord2f(p[0], p[1]);
      glVertex3f(p[2], p[3], p[4]);
    }
  }
  glEnd();
}

void DrawCube(float x, float y, float z, float s) {
  glEnable(GL_TEXTURE_2D);
  glColor4f(0.3f, 0.3f, 1, 0.6f);
  glLoadIdentity();
  glTranslatef(x, y, z);
  glScalef(s, s, s);
  glRotatef((float)framecount, (float)framecount, 2.0f * framecount, 1);
  glDrawCube();
}

void SwapFolat(float *a, float *b) {
  float t = *a;
  *a = *b;
  *b = t;
}

void DrawMouseCursor(void) {
  float c[3], d[3], u[3], xl, xh, yl, yh;
  glLoadIdentity();
  ScreenToGL(c, mx, my);
  glDisable(GL_TEXTURE_2D);
  glTranslatef(c[0], c[1], 0);
  if (md == 1) glRotatef(3.0f * framecount, 0, 0, 1);
  glColor4f(1, 0, 0, 0.6f);
  glBegin(GL_QUADS);
  glVertex3f(-0.3f, -0.3f, -20);
  glVertex3f(0.3f, -0.3f, -20);
  glVertex3f(0.3f, 0.3f, -20);
  glVertex3f(-0.3f, 0.3f, -20);
  glEnd();
  glColor4f(1, 0, 0, 1);
  glLineWidth(1.5f);
  glBegin(GL_LINE_LOOP);
  glVertex3f(-0.45f, -0.45f, 0);
  glVertex3f(0.45f, -0.45f, 0);
  glVertex3f(0.45f, 0.45f, 0);
  glVertex3f(-0.45f, 0.45f, 0);
  glEnd();
  glLineWidth(1);
  glBegin(GL_LINES);
  glVertex2f(-1.9f, 0);
  glVertex2f(1.9f, 0);
  glVertex2f(0, -1.9f);
  glVertex2f(0, 1.9f);
  glEnd();
  glLoadIdentity();
  if (mdx == -1) return;
  /* The selection rectangle from the press point to the current one. */
  ScreenToGL(d, mdx, mdy);
  ScreenToGL(u, mux, muy);
  glColor4f(0, 1, 0, 0.3f);
  glBegin(GL_QUADS);
  glVertex3f(u[0], u[1], -10);
  glVertex3f(d[0], u[1], -10);
  glVertex3f(d[0], d[1], -10);
  glVertex3f(u[0], d[1], -10);
  glEnd();
  glLineWidth(1.5f);
  glColor4f(1, 0, 0, 1);
  xl = d[0];
  xh = u[0];
  yl = d[1];
  yh = u[1];
  if (xl > xh) SwapFolat(&xl, &xh);
  if (yl > yh) SwapFolat(&yl, &yh);
  if (xh - xl < 2 || yh - yl < 2) {
    glBegin(GL_LINE_LOOP);
    glVertex3f(xh, yl, -10);
    glVertex3f(xl, yl, -10);
    glVertex3f(xl, yh, -10);
    glVertex3f(xh, yh, -10);
    glEnd();
  } else {
    glBegin(GL_LINES);
    glVertex3f(xl, yh, -10);
    glVertex3f(xl + 1, yh, -10);
    glVertex3f(xl, yh, -10);
    glVertex3f(xl, yh - 1, -10);
    glVertex3f(xh, yh, -10);
    glVertex3f(xh - 1, yh, -10);
    glVertex3f(xh, yh, -10);
    glVertex3f(xh, yh - 1, -10);
    glVertex3f(xh, yl, -10);
    glVertex3f(xh - 1, yl, -10);
    glVertex3f(xh, yl, -10);
    glVertex3f(xh, yl + 1, -10);
    glVertex3f(xl, yl, -10);
    glVertex3f(xl + 1, yl, -10);
    glVertex3f(xl, yl, -10);
    glVertex3f(xl, yl + 1, -10);
    glEnd();
  }
}

void DrawFpsInfo(void) {
  unsigned int s;
  glLoadIdentity();
  glColor4f(0, 1, 1, 1);
  glRasterPos2f(imgX0 + 8, imgY1 + 1);
  s = (GetTickCount() - starttime) / 1000;
  if (s == 0) s = 1;
  glPrint("OSCILLOSCOPE %03d [%03d,%03d]  fps:%03d", Start, mx, my, framecount / s);
}

int DrawGLScene(void) {
  int c;
  if (closing == 1) return 0;
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glBindTexture(GL_TEXTURE_2D, texture);
  Start = (Start + 1) % 720;
  DrawGrid();
  for (c = 0; c < 16; c++)
    if (DispChannel[c] == 1) DrawDataWave(c, 1, 6.0f * c + 3, 0, 1, (float)c);
  if (dispFrame == 1) {
    DrawRectangDataWave(0, 2, 0, 2, 0, 1, 0);
    DrawRectangDataWave(1, 6, 0, 2, 0, 1, 1);
    DrawRectangDataWave(2, 10, 0, 2, 1, 0, 1);
  }
  DrawFrame();
  DrawCube(-20, 9, 0, 0.5f);
  DrawCube(-18, 9, 0, 0.5f);
  DrawMouseCursor();
  DrawFpsInfo();
  framecount++;
  SwapBuffers(hdc);
  return 1;
}

/* ---- control events ---- */
void FormDestroy(int sender) {
  closing = 1;
  Wait(2);
  printf("destroy");
}

void OnClose(void) {
  CloseForm(pfm0);
  printf("close");
}

void OnPaint(int sender) { NeedRedraw = 1; }

void OnResize(int sender) {
  int w = (int)GetProperty(pfm, "width", 0, 0);
  int h = (int)GetProperty(pfm, "height", 0, 0);
  ReSizeGLScene(w, h);
  wd = w;
  ht = h;
  NeedRedraw = 1;
  printf("%d", wd);
}

void OnTimer(int sender) {
  int c, i;
  if (closing) return;
  for (c = 0; c < 3; c++)
    for (i = 0; i < 2; i++) AddWaveDataByte(c, (unsigned char)(rand() & 0xFF));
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
  printf("aa");
}

void OnXScaleClick(int sender) {
  xscale = (int)GetProperty(tbxscale, "Position", 0, 0);
  yscale = (int)GetProperty(tbyscale, "Position", 0, 0);
  bkColor = (int)GetProperty(tbbkclr, "Position", 0, 0);
  dispFrame = (int)GetProperty(cbFrame, "checked", 0, 0);
  printf("xscale:%d", xscale);
}

void OnMouseDown(int sender, int button, int shift, int x, int y) {
  mdx = x;
  mdy = y;
  mux = x;
  muy = y;
  md = 1;
  NeedRedraw = 1;
}

void OnMouseMove(int sender, int shift, int x, int y) {
  mx = x;
  my = y;
  if (md == 1) {
    mux = x;
    muy = y;
  }
  NeedRedraw = 1;
}

void OnMouseUp(int sender, int button, int shift, int x, int y) {
  mux = x;
  muy = y;
  md = 0;
  NeedRedraw = 1;
}

/* ---- main ---- */
static int CheckBox(char *caption, int top, int checked, void *onClick) {
  return CreateComponentEx(pfm0, "CheckBox", "caption", caption, "left", 820, "top", top, "width",
                           60, "height", 20, "Anchors", "[akTop,akRight]", "checked", checked,
                           "OnClick", onClick, 0);
}

static void Label(char *caption, int top) {
  CreateComponentEx(pfm0, "label", "left", 820, "top", top, "width", 80, "height", 20, "Anchors",
                    "[akTop,akRight]", "caption", caption, 0);
}

static int TrackBar(int top) {
  return CreateComponentEx(pfm0, "TrackBar", "left", 810, "top", top, "width", 80, "height", 20,
                           "max", 50, "Anchors", "[akTop,akRight]", "OnChange", OnXScaleClick, 0);
}

int main(void) {
  int n;
  ClearVclControls();
  pfm0 = CreateComponentEx(0, "form", "caption", "示波器", "Width", 900, "height", 400,
                           "BorderIcons", "[biSystemMenu,biMaximize]", "position",
                           "poMainFormCenter", "formstyle", "fsstayontop", "OnClose",
                           FormDestroy, "OnPaint", OnPaint, 0);
  pfm = CreateComponentEx(pfm0, "panel", "caption", "示波器", "Left", 10, "top", 10, "Width", 800,
                          "height", 380, "Anchors", "[akLeft,akTop,akRight,akBottom]", "cursor",
                          -1, "OnMouseDown", OnMouseDown, "OnMouseUp", OnMouseUp, "OnMouseMove",
                          OnMouseMove, "OnResize", OnResize, 0);
  tmrSimDat = CreateComponentEx(pfm0, "timer", "interval", 50, "enabled", 1, "ontimer", OnTimer, 0);
  cbDisp1 = CheckBox("通道1", 5, 1, OnTest);
  cbDisp2 = CheckBox("通道2", 25, 1, OnTest);
  cbSimDat = CheckBox("模拟数据", 45, 1, OnSimDat);
  Label("X轴比例：", 80);
  tbxscale = TrackBar(95);
  Label("Y轴比例：", 125);
  tbyscale = TrackBar(140);
  Label("背景亮度：", 170);
  tbbkclr = TrackBar(185);
  cbFrame = CheckBox("柱状图", 215, 0, OnXScaleClick);

  FormCreate();
  OnResize(0);
  InitGL();
  DrawGLScene();
  starttime = GetTickCount();
  SetProperty(pfm0, "visible", 1);

  n = 0;
  while (closing == 0) {
    if (NeedRedraw != 0) {
      NeedRedraw = 0;
      DrawGLScene();
    }
    n++;
    if (n % 2 == 1) Wait(1);
  }

  SetProperty(tmrSimDat, "enabled", 0);
  OnClose();
  KillFont();
  wglMakeCurrent(0, 0);
  wglDeleteContext(hglrc);
  ReleaseDC(GetFormHandle(pfm), hdc);
  printf("exit");
  return 0;
}
