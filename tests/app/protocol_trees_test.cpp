// The protocol analysis page with real scripts: the data and detail trees the
// host functions fill, the analysis view, AnaProtocolData for each newly
// selected row, HexEditorChanged for the data area's editor.
#include <QAbstractScrollArea>
#include <QApplication>
#include <QMouseEvent>

#include "commwin/script_adapter.h"
#include "platform/ui/hex_editor.h"
#include "platform/ui/menus.h"
#include "platform/ui/page_control.h"
#include "platform/ui/splitter.h"
#include "platform/ui/std_ctrls.h"
#include "platform/ui/tree_list.h"
#include "tests/app/script_fixture.h"

namespace apptest {
namespace {

using commwin::Tmainfm;

const char* kPrologue =
    "int printf(char *f, ...);\n"
    "int ShowProtocolWin();\n"
    "int AddPrtclDataNode(int node, char *text, unsigned char *data, int len, int add);\n"
    "int AddPrtclDetailNode(int node, char *text, int start, int len);\n"
    "void ClearProtocolTree();\n"
    "int SetHexEditorDat(int idx, int dat);\n";

class ProtocolTest : public ScriptAppTest {
 protected:
  // Runs a script (its globals, then main's body) and gives what it printed.
  QStringList Run(const std::string& body, const std::string& globals = {}) {
    return RunMain(kPrologue, body, globals);
  }
  // A data row of bytes 0, 1, .. n - 1.
  uint32_t CountingRow(int n) {
    std::vector<uint8_t> b(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) b[size_t(i)] = uint8_t(i);
    return w->AddProtocolDataNode(0, U("p"), b.data(), n);
  }
  plat::TreeListNode* Detail(int i) const { return w->tvPrtclDetail->AllNodes().at(size_t(i)); }
};

TEST_F(ProtocolTest, PageTreesAndPopup) {
  auto captions = [](plat::TreeList* t) {
    QStringList l;
    for (int i = 0; i < t->ColumnCount(); ++i) l << t->ColumnCaption(i);
    return l;
  };
  EXPECT_EQ(captions(w->tvPrtclData), QStringList({U("   数据名称"), U("数据内容"), U("备注")}));
  EXPECT_EQ(captions(w->tvPrtclDetail),
            QStringList({U("   数据项"), U("位置"), U("长度"), U("内容"), U("备注")}));
  EXPECT_TRUE(w->mphePtlAna->ReadOnly());
  EXPECT_EQ(w->mphePtlAna->GutterWidth(), 25);
  EXPECT_EQ(w->tvPrtclData->GetPopupMenu(), w->pmPrtclTree);
  EXPECT_EQ(w->tvPrtclDetail->GetPopupMenu(), w->pmPrtclTree);
  ASSERT_EQ(w->pmPrtclTree->Items()->Count(), 1);
  EXPECT_EQ(w->pmPrtclTree->Items()->Items(0)->Caption(), U("清空"));

  // Top to bottom: data tree, splitter, analysis view, splitter, the detail tree filling the rest.
  w->ShowLeftToolPanel();
  w->ShowProtocolPage();
  wait_for([] { return false; }, 100);
  const plat::Control* order[] = {w->tvPrtclData, w->cxSplitter10, w->mphePtlAna, w->cxSplitter11,
                                  w->tvPrtclDetail};
  for (int i = 0; i + 1 < 5; ++i)
    EXPECT_EQ(order[i]->Top() + order[i]->Height(), order[i + 1]->Top()) << order[i]->Name;
  EXPECT_GT(w->tvPrtclDetail->Height(), 50);
  EXPECT_EQ(w->tvPrtclDetail->Top() + w->tvPrtclDetail->Height(), w->tsProtocol->ClientHeight());
  w->cxPageControl1->SetActivePage(w->tsBasic);
  EXPECT_EQ(Run("printf(\"%d\", ShowProtocolWin());"), QStringList({QStringLiteral("1")}));
  EXPECT_EQ(w->cxPageControl1->ActivePage(), w->tsProtocol);
}

TEST_F(ProtocolTest, DataRowsShowTheirBytes) {
  const uint8_t ab[] = {0x0A, 0x0B};
  struct Case {
    const uint8_t* data;
    int len;
    const char* shown;
  } cases[] = {
      {ab, 2, "0A,0B"}, {ab, 1, "0A"}, {ab, 0, ""}, {ab, -5, ""}, {nullptr, 4, ""},
  };
  for (const Case& c : cases) {
    const uint32_t h = w->AddProtocolDataNode(0, U("row"), c.data, c.len);
    ASSERT_NE(h, 0u);
    plat::TreeListNode* n = w->ProtocolRow(w->tvPrtclData, h);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->Text(0), U("row"));
    EXPECT_EQ(n->Text(1), QString::fromLatin1(c.shown)) << c.shown;
    EXPECT_EQ(n->Text(2), QString());
  }
  // Children go at the end of their parent; an unknown parent adds nothing.
  const uint32_t top = w->tvPrtclData->Count() ? w->ProtocolRowHandle(w->tvPrtclData->Item(0)) : 0;
  const uint32_t c1 = w->AddProtocolDataNode(top, U("c1"), ab, 1);
  const uint32_t c2 = w->AddProtocolDataNode(c1, U("c2"), ab, 1);
  EXPECT_EQ(w->ProtocolRow(w->tvPrtclData, c2)->Parent(), w->ProtocolRow(w->tvPrtclData, c1));
  EXPECT_EQ(w->ProtocolRow(w->tvPrtclData, c1)->Parent(), w->tvPrtclData->Item(0));
  const int before = int(w->tvPrtclData->AllNodes().size());
  EXPECT_EQ(w->AddProtocolDataNode(12345, U("x"), ab, 1), 0u);
  EXPECT_EQ(w->AddProtocolDataNode(w->AddProtocolDetailNode(0, U("d"), 0, 1), U("x"), ab, 1), 0u)
      << "a detail row is no parent of a data row";
  EXPECT_EQ(int(w->tvPrtclData->AllNodes().size()), before);
}

TEST_F(ProtocolTest, TheFirstRowIsSelectedAndAnalysedAtOnce) {
  const QStringList out = Run(
      "unsigned char a[3] = {1, 2, 3}; unsigned char b[2] = {9, 9};"
      "int r = AddPrtclDataNode(0, \"first\", a, 3, 0);"
      "AddPrtclDataNode(0, \"second\", b, 2, 1);"
      "printf(\"rows %d\", r != 0);",
      "void AnaProtocolData(unsigned char *d, int n){ printf(\"ana %d %d %d\", n, d[0], d[n-1]); }\n");
  EXPECT_EQ(out, QStringList({QStringLiteral("ana 3 1 3"), QStringLiteral("rows 1")}));
  EXPECT_EQ(w->tvPrtclData->Selected(), w->tvPrtclData->Item(0));
  EXPECT_EQ(w->mphePtlAna->Data(), QByteArray("\x01\x02\x03", 3));
  EXPECT_EQ(w->LastProtocolDataRow, w->ProtocolRowHandle(w->tvPrtclData->Item(0)));

  // Another row: the view follows, the detail rows go, the event again.
  w->AddProtocolDetailNode(0, U("d"), 0, 1);
  w->mmoLuaOutput->Lines()->Clear();
  w->tvPrtclData->SetSelected(w->tvPrtclData->Item(1));
  EXPECT_EQ(Output(), QStringList({QStringLiteral("ana 2 9 9")}));
  EXPECT_EQ(w->mphePtlAna->Data(), QByteArray("\x09\x09", 2));
  EXPECT_EQ(w->tvPrtclDetail->Count(), 0);
  // The same row again: nothing.
  w->mmoLuaOutput->Lines()->Clear();
  w->tvPrtclData->SetSelected(w->tvPrtclData->Item(1));
  EXPECT_TRUE(Output().isEmpty());
}

TEST_F(ProtocolTest, DetailRowsPreviewTheSelectedRowsBytes) {
  CountingRow(20);
  struct Case {
    int start, len;
    const char* pos;
    const char* length;
    const char* preview;
  } cases[] = {
      {2, 12, "2", "12", "02 03 04 05 06 ... 09 0A 0B 0C 0D "},
      {2, 10, "2", "10", "02 03 04 05 06 07 08 09 0A 0B "},
      {15, 10, "15", "10", ""},
      {0, 20, "0", "20", "00 01 02 03 04 ... 0F 10 11 12 13 "},
      {19, 1, "19", "1", "13 "},
      {4, 0, "", "", ""},
      {-1, 3, "-1", "3", ""},
      {3, -2, "3", "-2", ""},
      {0x7FFFFFF0, 0x20, "2147483632", "32", ""},
      {0x7FFFFFFF, 0x7FFFFFFF, "2147483647", "2147483647", ""},
  };
  for (const Case& c : cases) {
    const uint32_t h = w->AddProtocolDetailNode(0, U("item"), c.start, c.len);
    plat::TreeListNode* n = w->ProtocolRow(w->tvPrtclDetail, h);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->Text(0), U("item"));
    EXPECT_EQ(n->Text(1), QString::fromLatin1(c.pos)) << c.start << "," << c.len;
    EXPECT_EQ(n->Text(2), QString::fromLatin1(c.length)) << c.start << "," << c.len;
    EXPECT_EQ(n->Text(3), QString::fromLatin1(c.preview)) << c.start << "," << c.len;
    EXPECT_EQ(n->Text(4), QString());
  }
  // Without a selected data row the preview stays empty.
  w->ClearProtocolTrees();
  const uint32_t h = w->AddProtocolDetailNode(0, U("alone"), 0, 2);
  EXPECT_EQ(w->ProtocolRow(w->tvPrtclDetail, h)->Text(3), QString());
}

TEST_F(ProtocolTest, SelectingADetailRowSelectsItsBytes) {
  CountingRow(20);
  struct Case {
    int start, len;
    int caret, sel_start, sel_count;
  } cases[] = {
      {2, 4, 5, 2, 4},            // the range selected (the caret at its last byte)
      {18, 5, 18, 18, 0},         // past the end: the caret alone
      {0, 0, 0, 0, 0},            // length 0: the caret
      {30, 2, -1, 0, 0},          // outside: nothing moves
      {0x7FFFFFF0, 0x20, -1, 0, 0},
      {-3, 5, -1, 0, 0},
  };
  for (const Case& c : cases) {
    w->mphePtlAna->SetCaretPos(7);
    const uint32_t h = w->AddProtocolDetailNode(0, U("d"), c.start, c.len);
    w->tvPrtclDetail->SetSelected(w->ProtocolRow(w->tvPrtclDetail, h));
    EXPECT_EQ(w->mphePtlAna->SelCount(), c.sel_count) << c.start << "," << c.len;
    if (c.sel_count) {
      EXPECT_EQ(w->mphePtlAna->SelStart(), c.sel_start) << c.start;
    }
    EXPECT_EQ(w->mphePtlAna->CaretPos(), c.caret < 0 ? 7 : c.caret) << c.start << "," << c.len;
  }
}

TEST_F(ProtocolTest, ClickingAByteSelectsTheFirstRowHoldingIt) {
  CountingRow(20);
  const uint32_t parent = w->AddProtocolDetailNode(0, U("head"), 0, 10);
  w->AddProtocolDetailNode(parent, U("type"), 2, 3);
  const uint32_t tail = w->AddProtocolDetailNode(0, U("tail"), 10, 5);
  auto click = [this](int index) {
    QWidget* vp = w->mphePtlAna->View()->viewport();
    const QPoint at = w->mphePtlAna->CellRect(index, false).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, vp->mapToGlobal(at), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, vp->mapToGlobal(at), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &release);
  };
  w->mphePtlAna->SetTopRow(0);
  click(3);
  EXPECT_EQ(w->tvPrtclDetail->Selected(), w->ProtocolRow(w->tvPrtclDetail, parent))
      << "a parent comes before its children";
  EXPECT_EQ(w->mphePtlAna->SelCount(), 10);
  click(12);
  EXPECT_EQ(w->tvPrtclDetail->Selected(), w->ProtocolRow(w->tvPrtclDetail, tail));
  click(17);
  EXPECT_EQ(w->tvPrtclDetail->Selected(), w->ProtocolRow(w->tvPrtclDetail, tail))
      << "no row holds the byte: the selection stays";
  EXPECT_EQ(w->FindDetailRowAt(w->tvPrtclDetail, 4), w->ProtocolRow(w->tvPrtclDetail, parent));
  EXPECT_EQ(w->FindDetailRowAt(w->tvPrtclDetail, 15), nullptr);
  EXPECT_EQ(w->FindDetailRowAt(w->tvPrtclDetail, -1), nullptr);
}

TEST_F(ProtocolTest, ClearingEmptiesTreesAndView) {
  CountingRow(4);
  w->AddProtocolDetailNode(0, U("d"), 0, 2);
  ASSERT_EQ(w->mphePtlAna->DataSize(), 4);
  w->mniN55->Click();
  EXPECT_EQ(w->tvPrtclData->Count(), 0);
  EXPECT_EQ(w->tvPrtclDetail->Count(), 0);
  EXPECT_EQ(w->mphePtlAna->DataSize(), 0);
  EXPECT_EQ(w->LastProtocolDataRow, 0u);
  // From a script, with rows at several depths.
  EXPECT_EQ(Run("unsigned char a[1] = {7};"
                "int r = AddPrtclDataNode(0, \"r\", a, 1, 0);"
                "AddPrtclDataNode(AddPrtclDataNode(r, \"c\", a, 1, 0), \"g\", a, 1, 0);"
                "AddPrtclDetailNode(AddPrtclDetailNode(0, \"d\", 0, 1), \"e\", 0, 1);"
                "ClearProtocolTree(); printf(\"done\");"),
            QStringList({QStringLiteral("done")}));
  EXPECT_EQ(w->tvPrtclData->Count(), 0);
  EXPECT_EQ(w->tvPrtclDetail->Count(), 0);
  EXPECT_EQ(w->mphePtlAna->DataSize(), 0);
  // The next first row is analysed again.
  CountingRow(2);
  EXPECT_EQ(w->mphePtlAna->DataSize(), 2);
}

// The script answers the new row by adding detail rows, or by clearing the trees
// and reading the bytes it was given afterwards.
TEST_F(ProtocolTest, AnaProtocolDataAddsDetailsOrClearsTheTrees) {
  const QStringList out = Run(
      "unsigned char a[12] = {0,1,2,3,4,5,6,7,8,9,10,11};"
      "AddPrtclDataNode(0, \"p\", a, 12, 0);",
      "int mode = 0;\n"
      "void AnaProtocolData(unsigned char *d, int n){\n"
      "  int s = 0, i;\n"
      "  AddPrtclDetailNode(0, \"all\", 0, n);\n"
      "  ClearProtocolTree();\n"
      "  for (i = 0; i < n; i++) s += d[i];\n"
      "  printf(\"sum %d of %d\", s, n); }\n");
  EXPECT_EQ(out, QStringList({QStringLiteral("sum 66 of 12")}));
  EXPECT_EQ(w->tvPrtclData->Count(), 0);
  EXPECT_EQ(w->mphePtlAna->DataSize(), 0);

  Run("unsigned char a[12] = {0,1,2,3,4,5,6,7,8,9,10,11};"
      "AddPrtclDataNode(0, \"p\", a, 12, 0);",
      "void AnaProtocolData(unsigned char *d, int n){ AddPrtclDetailNode(0, \"all\", 0, n); }\n");
  ASSERT_EQ(w->tvPrtclDetail->Count(), 1);
  EXPECT_EQ(Detail(0)->Text(3), QStringLiteral("00 01 02 03 04 ... 07 08 09 0A 0B "));
}

TEST_F(ProtocolTest, HexEditorChangedOncePerEdit) {
  Run("", "void HexEditorChanged(int e){ printf(\"changed %d\", e != 0); SetHexEditorDat(0, 65); }\n");
  w->mmoLuaOutput->Lines()->Clear();
  w->MPHexEditor->SetData(QByteArray("xyz"));
  EXPECT_TRUE(Output().isEmpty()) << "loading is no edit";
  w->MPHexEditor->SetByte(2, 0x31);
  EXPECT_EQ(Output(), QStringList({QStringLiteral("changed 1")}));
  EXPECT_EQ(w->MPHexEditor->Data(), QByteArray("Ay1"));
  w->MPHexEditor->SetSelection(0, 1);
  w->MPHexEditor->DeleteSelection();
  EXPECT_EQ(Output(), QStringList({QStringLiteral("changed 1"), QStringLiteral("changed 1")}));
}

}  // namespace
}  // namespace apptest
