/* The SHX reader section of scripts/scope_dashboard.c with host functions
 * that format what it prints and check the segments it draws. */
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int formatting_printf(const char* format, ...) {
  char line[512];
  va_list ap;
  int n;
  va_start(ap, format);
  n = vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  return n;
}

int ShowMessage(char* text) { return (int)strlen(text); }

#define printf formatting_printf
#include "shx_reader_section.c"
#undef printf

static long segments;

void DrawLine(ShxFont* font, double x0, double y0, double x1, double y1) {
  (void)font;
  (void)x0;
  (void)y0;
  (void)x1;
  (void)y1;
  segments++;
}

/* Loads the file and draws every shape by position and by number. 0 when all
 * holds, else the number of the broken rule. */
int shx_reader_fuzz_file(char* path) {
  ShxFont* font = CreateShxFont(path);
  int i;
  if (!font) return 0;
  if (font->Loaded != 1) return 1;
  if (font->ShapeCount < 0 || (font->ShapeCount > 0 && !font->Index)) return 2;
  if (font->Kind < 1 || font->Kind > 3) return 3;
  for (i = 0; i < font->ShapeCount; i++) {
    const ShxShapeEntry* e = &font->Index[i];
    if (e->Offset >= 0 && (e->Length < 0 || e->Offset + e->Length > font->Size)) return 4;
  }
  for (i = 0; i < font->ShapeCount; i++) {
    ReadAShape(font, font->Index[i].Code, 0);
    ReadAShape(font, 1, i);
  }
  ReadAShape(font, 65, 0);
  ReadAShape(font, 0xCABE, 0);
  (void)GetShxFontHeight(font);
  FreeShxFont(font);
  return 0;
}
