/* The reader section of scope_dashboard.c with recording host functions. */
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "shx_reader_harness.h"

static char trace[1 << 16], messages[4096];
static size_t trace_len, messages_len;
static ShxSegment segments[4096];
static int segment_count;

static void append(char* buf, size_t cap, size_t* len, const char* text) {
  int n = snprintf(buf + *len, cap - *len, "%s\n", text);
  if (n > 0) *len += (size_t)n < cap - *len ? (size_t)n : cap - *len - 1;
}

static int record_printf(const char* format, ...) {
  char line[1024];
  va_list ap;
  int n;
  va_start(ap, format);
  n = vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  append(trace, sizeof trace, &trace_len, line);
  return n;
}

int ShowMessage(char* text) {
  append(messages, sizeof messages, &messages_len, text);
  return 0;
}

#define printf record_printf
#include "shx_reader_section.c"
#undef printf

void DrawLine(ShxFont* font, double x0, double y0, double x1, double y1) {
  ShxSegment s = {x0, y0, x1, y1};
  (void)font;
  if (segment_count < (int)(sizeof segments / sizeof segments[0])) segments[segment_count++] = s;
}

int shx_loaded(const ShxFont* font) { return font->Loaded; }
int shx_kind(const ShxFont* font) { return font->Kind; }
int shx_shape_count(const ShxFont* font) { return font->ShapeCount; }
int shx_up_line(const ShxFont* font) { return font->UpLine; }
int shx_down_line(const ShxFont* font) { return font->DownLine; }
double shx_scale(const ShxFont* font) { return font->Scale; }
int shx_entry_code(const ShxFont* font, int i) { return font->Index[i].Code; }
int shx_entry_present(const ShxFont* font, int i) { return font->Index[i].Offset >= 0; }

void shx_record_reset(void) {
  trace_len = messages_len = 0;
  trace[0] = messages[0] = 0;
  segment_count = 0;
}
int shx_segment_count(void) { return segment_count; }
ShxSegment shx_segment(int i) { return segments[i]; }
const char* shx_trace(void) { return trace; }
const char* shx_messages(void) { return messages; }
