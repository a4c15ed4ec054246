#pragma once
// The SHX reader of scope_dashboard.c compiled alone by the C compiler, with
// a DrawLine, printf and ShowMessage that record what the reader does.
#ifdef __cplusplus
extern "C" {
#endif

typedef struct ShxFont ShxFont;

ShxFont* CreateShxFont(char* name);
void FreeShxFont(ShxFont* font);
int GetShxFontHeight(ShxFont* font);
void ReadAShape(ShxFont* font, int number, int override);

// The record's fields.
int shx_loaded(const ShxFont* font);
int shx_kind(const ShxFont* font);
int shx_shape_count(const ShxFont* font);
int shx_up_line(const ShxFont* font);
int shx_down_line(const ShxFont* font);
double shx_scale(const ShxFont* font);
// Index entry i: its code, and whether its data lies within the file.
int shx_entry_code(const ShxFont* font, int i);
int shx_entry_present(const ShxFont* font, int i);

// What was recorded since the last reset: DrawLine segments (interpreter
// units), printf lines and ShowMessage texts, each line ended by '\n'.
typedef struct ShxSegment {
  double x0, y0, x1, y1;
} ShxSegment;
void shx_record_reset(void);
int shx_segment_count(void);
ShxSegment shx_segment(int i);
const char* shx_trace(void);
const char* shx_messages(void);

#ifdef __cplusplus
}
#endif
