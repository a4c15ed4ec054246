// File dialogs: the platform's filters in Qt's form, the default extension,
// and the hook that answers them in tests.
#include <gtest/gtest.h>

#include <vector>

#include "platform/ui/file_dialogs.h"

using namespace plat;

TEST(FileDialogs, FiltersInQtForm) {
  struct Case {
    const char* platform;
    const char* qt;
  } cases[] = {
      {"Capture File (*.cap)|*.cap|Any File (*.*)|*.*", "Capture File (*.cap);;Any File (*.*)"},
      {"Text|*.txt;*.log", "Text (*.txt *.log)"},
      {"", ""},
      {"Odd|", "Odd ()"},
  };
  for (const Case& c : cases) EXPECT_EQ(QtFileFilter(QString::fromUtf8(c.platform)), QString::fromUtf8(c.qt)) << c.platform;
}

TEST(FileDialogs, HookAnswersAndTheDefaultExtensionIsAdded) {
  std::vector<FileDialogRequest> seen;
  QString answer = QStringLiteral("/tmp/x/saved");
  FileDialogHook before = SetFileDialogHook([&](const FileDialogRequest& r) {
    seen.push_back(r);
    return answer;
  });
  FileDialogRequest r;
  r.Title = QStringLiteral("t");
  r.Filter = QStringLiteral("Capture File (*.cap)|*.cap");
  r.DefaultExt = QStringLiteral("cap");
  EXPECT_EQ(SaveFileDialog(nullptr, r), QStringLiteral("/tmp/x/saved.cap"));
  answer = QStringLiteral("/tmp/x/saved.pcap");
  EXPECT_EQ(OpenFileDialog(nullptr, r), QStringLiteral("/tmp/x/saved.pcap"));
  answer.clear();
  EXPECT_EQ(SaveFileDialog(nullptr, r), QString());  // cancelled
  answer = QStringLiteral("/tmp/dir");
  EXPECT_EQ(SelectFolderDialog(nullptr, QStringLiteral("folder"), QStringLiteral("/tmp")), QStringLiteral("/tmp/dir"));
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].Kind, FileDialogKind::Save);
  EXPECT_EQ(seen[1].Kind, FileDialogKind::Open);
  EXPECT_EQ(seen[3].Kind, FileDialogKind::Folder);
  EXPECT_EQ(seen[3].InitialDir, QStringLiteral("/tmp"));
  EXPECT_EQ(seen[0].Filter, r.Filter);
  FileDialogHook mine = SetFileDialogHook(before);
  EXPECT_TRUE(static_cast<bool>(mine));
}
