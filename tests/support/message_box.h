#pragma once
// Message boxes answered without a person while the object lives.
#include <QString>
#include <vector>

#include "platform/ui/dialogs.h"

namespace testsupport {

// Answers every message box with OK and keeps its text in the vector given;
// the hook before it comes back on destruction.
class MessageBoxRecorder {
 public:
  explicit MessageBoxRecorder(std::vector<QString>& texts)
      : previous_(plat::SetMessageBoxHook([&texts](const QString& text, const QString&, int) {
          texts.push_back(text);
          return plat::IDOK;
        })) {}
  ~MessageBoxRecorder() { plat::SetMessageBoxHook(previous_); }
  MessageBoxRecorder(const MessageBoxRecorder&) = delete;
  MessageBoxRecorder& operator=(const MessageBoxRecorder&) = delete;

 private:
  plat::MessageBoxHook previous_;
};

}  // namespace testsupport
