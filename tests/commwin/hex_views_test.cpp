// The data area's hexadecimal editor: the selection statistics as cells draw,
// every command of its popup, HexEditorChanged for the main script.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <filesystem>

#include "commwin/hex_views.h"
#include "platform/files/app_dir.h"
#include "platform/ui/hex_editor.h"
#include "platform/ui/menus.h"
#include "platform/ui/status_bar.h"
#include "tests/commwin/quiet_script_host.h"
#include "tests/commwin/window_fixture.h"
#include "tests/support/files.h"
#include "tests/support/scoped.h"

namespace wintest {
namespace {

using commwin::Tmainfm;

// Draws every visible cell of the editor, as a repaint does.
void DrawCells(plat::HexEditor* e) {
  QImage img(800, 600, QImage::Format_RGB32);
  QPainter p(&img);
  e->PaintView(p, QRect(0, 0, 800, 600));
}

QByteArray Bytes(std::initializer_list<int> v) {
  QByteArray b;
  for (int x : v) b.append(char(x));
  return b;
}

class HexViewTest : public WindowFixture {
 protected:
  QString Panel3() const { return w->stb->Panels(3)->Text(); }
  std::string Path(const char* name) const { return plat::AppDir() + "/" + name; }
  WindowHolder w;
};

TEST_F(HexViewTest, StatisticsOfTheSelection) {
  QByteArray big(300, char(0xFF));
  struct Case {
    QByteArray data;
    int start, count;
    const char* text;
  } cases[] = {
      {Bytes({1, 2, 0xFF}), 0, 3, "SEL:3|0003,SUM:0x0102,XOR:0xFC"},
      {Bytes({1, 2, 0xFF}), 1, 0, "SEL:0|0000,SUM:0x0000,XOR:0x00"},
      {Bytes({9, 1, 2, 0xFF, 9}), 1, 3, "SEL:3|0003,SUM:0x0102,XOR:0xFC"},
      {big, 0, 300, "SEL:300|012C,SUM:0x12AD4,XOR:0x00"},
      {big, 0, 257, "SEL:257|0101,SUM:0xFFFF,XOR:0xFF"},
      {big, 0, 258, "SEL:258|0102,SUM:0x100FE,XOR:0x00"},
  };
  for (const Case& c : cases) {
    w->MPHexEditor->SetData(c.data);
    w->MPHexEditor->SetSelection(c.start, c.count);
    DrawCells(w->MPHexEditor);
    EXPECT_EQ(Panel3(), QString::fromLatin1(c.text)) << c.text;
  }
}

TEST_F(HexViewTest, StatisticsAreWrittenOncePerChange) {
  w->MPHexEditor->SetData(Bytes({1, 2, 3, 4}));
  w->MPHexEditor->SetSelection(0, 2);
  DrawCells(w->MPHexEditor);
  EXPECT_EQ(Panel3(), QStringLiteral("SEL:2|0002,SUM:0x0003,XOR:0x03"));
  EXPECT_EQ(w->LastHexSelCount, 2);
  EXPECT_EQ(w->LastHexDataSize, 4);
  EXPECT_EQ(w->LastHexSelStart, 0);
  // Another writer of the panel (the command tree) keeps it while nothing changed.
  w->stb->Panels(3)->SetText(QStringLiteral("tree"));
  DrawCells(w->MPHexEditor);
  DrawCells(w->MPHexEditor);
  EXPECT_EQ(Panel3(), QStringLiteral("tree"));
  // Each of length, size and start counts as a change.
  w->MPHexEditor->SetSelection(1, 2);
  DrawCells(w->MPHexEditor);
  EXPECT_EQ(Panel3(), QStringLiteral("SEL:2|0002,SUM:0x0005,XOR:0x01"));
  w->MPHexEditor->AppendBytes(Bytes({5}));
  w->stb->Panels(3)->SetText(QStringLiteral("tree"));
  DrawCells(w->MPHexEditor);
  EXPECT_EQ(Panel3(), QStringLiteral("SEL:2|0002,SUM:0x0005,XOR:0x01"));
  // "清除内容" forgets them, so the next drawing writes again.
  w->btnClearClick();
  EXPECT_EQ(w->LastHexSelCount, -1);
  EXPECT_EQ(w->LastHexDataSize, -1);
  EXPECT_EQ(w->LastHexSelStart, -1);
  w->MPHexEditor->SetData(Bytes({1, 2, 3, 4, 5}));
  w->MPHexEditor->SetSelection(1, 2);
  w->stb->Panels(3)->SetText(QStringLiteral("tree"));
  DrawCells(w->MPHexEditor);
  EXPECT_EQ(Panel3(), QStringLiteral("SEL:2|0002,SUM:0x0005,XOR:0x01"));
}

TEST_F(HexViewTest, PopupHoldsTheCommandsInOrder) {
  QStringList captions;
  plat::MenuItem* root = w->ppmHexEdit->Items();
  for (int i = 0; i < root->Count(); ++i) captions << root->Items(i)->Caption();
  EXPECT_EQ(captions, QStringList({U("复制-HEX"), U("复制-TXT"), U("粘贴"), U("全选"), U("-"),
                                   U("载入文件"), U("保存文件"), U("每行32字节"), U("-"),
                                   U("清空")}));
  EXPECT_EQ(w->MPHexEditor->GetPopupMenu(), w->ppmHexEdit);
  EXPECT_EQ(w->MPHexEditor->GutterWidth(), 60);
  EXPECT_EQ(w->MPHexEditor->OffsetPrefix(), QString());
  EXPECT_FALSE(w->MPHexEditor->ReadOnly());
}

TEST_F(HexViewTest, CopyAsHexAndAsText) {
  QClipboard* cb = QApplication::clipboard();
  struct Case {
    QByteArray data;
    int start, count;
    const char* hex;
    const char* text;
  } cases[] = {
      {Bytes({0x41, 0x0A, 0xFE}), 0, 3, "410AFE", "A\n\xC3\xBE"},
      {Bytes({0x41, 0x00, 0x42}), 0, 3, "410042", "A"},
      {Bytes({0x41, 0x42, 0x43}), 1, 1, "42", "B"},
      {Bytes({0x41, 0x42}), 0, 0, "", ""},
      {QByteArray(), 0, 0, "", ""},
  };
  for (const Case& c : cases) {
    w->MPHexEditor->SetData(c.data);
    w->MPHexEditor->SetSelection(c.start, c.count);
    cb->setText(QStringLiteral("before"));
    w->N34->Click();
    EXPECT_EQ(cb->text(), QString::fromUtf8(c.hex)) << c.hex;
    cb->setText(QStringLiteral("before"));
    w->text1->Click();
    EXPECT_EQ(cb->text(), QString::fromUtf8(c.text)) << c.hex;
  }
}

TEST_F(HexViewTest, PasteReplacesTheSelectionOrGoesInAtTheCaret) {
  QClipboard* cb = QApplication::clipboard();
  cb->setText(QStringLiteral("xy"));
  w->MPHexEditor->SetData(QByteArray("abcd"));
  w->MPHexEditor->SetSelection(1, 2);
  w->N35->Click();
  EXPECT_EQ(w->MPHexEditor->Data(), QByteArray("axyd"));
  EXPECT_EQ(w->MPHexEditor->SelStart(), 1);
  EXPECT_EQ(w->MPHexEditor->SelCount(), 2);
  EXPECT_EQ(w->MPHexEditor->CaretPos(), 3);
  w->MPHexEditor->SetSelection(4, 0);
  cb->setText(QStringLiteral("Z"));
  w->N35->Click();
  EXPECT_EQ(w->MPHexEditor->Data(), QByteArray("axydZ"));
  EXPECT_EQ(w->MPHexEditor->CaretPos(), 5);
}

TEST_F(HexViewTest, SelectAllRowWidthAndClear) {
  w->mniN54->Click();
  EXPECT_EQ(w->MPHexEditor->SelCount(), 0) << "nothing to select";
  w->MPHexEditor->SetData(QByteArray(40, 'q'));
  w->mniN54->Click();
  EXPECT_EQ(w->MPHexEditor->SelCount(), 40);

  EXPECT_EQ(w->MPHexEditor->BytesPerRow(), 16);
  w->N321->Click();
  EXPECT_TRUE(w->N321->Checked());
  EXPECT_EQ(w->MPHexEditor->BytesPerRow(), 32);
  w->N321->Click();
  EXPECT_FALSE(w->N321->Checked());
  EXPECT_EQ(w->MPHexEditor->BytesPerRow(), 16);

  w->N36->Click();
  EXPECT_EQ(w->MPHexEditor->DataSize(), 0);
  w->N36->Click();
  EXPECT_EQ(w->MPHexEditor->DataSize(), 0);
}

// Answers the open dialog of "载入文件" with a path, or cancels it (empty).
void AnswerOpenDialog(const QString& path, bool* seen) {
  QTimer::singleShot(0, [path, seen] {
    auto* od = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!od || od->objectName() != QLatin1String("odLuaForScript")) {
      QTimer::singleShot(10, [path, seen] { AnswerOpenDialog(path, seen); });
      return;
    }
    *seen = true;
    if (path.isEmpty()) {
      od->reject();
    } else {
      od->selectFile(path);
      static_cast<QDialog*>(od)->accept();
    }
  });
}

TEST_F(HexViewTest, LoadAndSaveAFile) {
  const std::string file = Path("hex_load.bin");
  testsupport::WriteFile(file, {0x10, 0x20, 0x30});
  // "保存文件" before any load: nothing, nowhere.
  w->MPHexEditor->SetData(Bytes({7}));
  w->mniN52->Click();
  EXPECT_TRUE(messages.empty());
  EXPECT_FALSE(std::filesystem::exists("Untitled"));

  bool seen = false;
  AnswerOpenDialog(QString(), &seen);
  w->N37->Click();
  EXPECT_TRUE(seen);
  EXPECT_EQ(w->MPHexEditor->Data(), Bytes({7})) << "cancelled";

  seen = false;
  AnswerOpenDialog(QString::fromStdString(file), &seen);
  w->N37->Click();
  EXPECT_TRUE(seen);
  EXPECT_EQ(w->MPHexEditor->Data(), Bytes({0x10, 0x20, 0x30}));
  EXPECT_EQ(w->MPHexEditor->FileName(), QString::fromStdString(file));

  w->MPHexEditor->SetByte(1, 0x99);
  EXPECT_TRUE(w->MPHexEditor->ByteChanged(1));
  w->mniN52->Click();
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(testsupport::ReadFile(file), (std::vector<uint8_t>{0x10, 0x99, 0x30}));
  EXPECT_FALSE(w->MPHexEditor->Modified());
}

TEST_F(HexViewTest, LoadAndSaveFailures) {
  const std::string dir = Path("hex_gone");
  std::filesystem::create_directories(dir);
  const std::string file = dir + "/x.bin";
  testsupport::WriteFile(file, {1, 2});
  QString error;
  ASSERT_TRUE(commwin::HexLoadFile(w->MPHexEditor, QString::fromStdString(file), &error));
  w->MPHexEditor->SetByte(0, 5);
  std::filesystem::remove_all(dir);
  w->mniN52->Click();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].contains(QString::fromStdString(file))) << messages[0].toStdString();
  EXPECT_EQ(w->MPHexEditor->Data(), Bytes({5, 2}));
  EXPECT_TRUE(w->MPHexEditor->Modified()) << "the editor stays as it was";

  EXPECT_FALSE(commwin::HexLoadFile(w->MPHexEditor, QString::fromStdString(file), &error));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_EQ(w->MPHexEditor->Data(), Bytes({5, 2}));
}

// Counts HexEditorChanged and edits the editor from inside it, as a script may.
class EditingHost : public QuietScriptHost {
 public:
  explicit EditingHost(Tmainfm* w) : w_(w) {}
  void HexEditorChanged(plat::Control* editor) override {
    ++calls;
    seen = editor;
    w_->MPHexEditor->SetByte(0, 0xEE);
  }
  int calls = 0;
  plat::Control* seen = nullptr;

 private:
  Tmainfm* w_;
};

TEST_F(HexViewTest, HexEditorChangedOncePerChange) {
  w->MPHexEditor->SetData(QByteArray("abc"));
  auto host = std::make_unique<EditingHost>(w.window);
  EditingHost* h = host.get();
  w->MainScript = std::move(host);
  w->MPHexEditor->SetByte(1, 0x31);
  EXPECT_EQ(h->calls, 1);
  EXPECT_EQ(h->seen, w->MPHexEditor);
  EXPECT_EQ(uint8_t(w->MPHexEditor->Byte(0)), 0xEE) << "the script's own edit went through";
  w->MPHexEditor->SetSelection(0, 3);
  w->MPHexEditor->DeleteSelection();
  EXPECT_EQ(h->calls, 2);
  // Loading and appending are no edits.
  w->MPHexEditor->AppendBytes(QByteArray("z"));
  w->MPHexEditor->SetData(QByteArray("q"));
  EXPECT_EQ(h->calls, 2);
}

}  // namespace
}  // namespace wintest
