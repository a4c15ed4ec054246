#pragma once
// The invisible window of one running TFTP server transfer: it receives the
// wait thread's TransferProgressMsg on the main thread and writes the
// transfer's row (size, percentage, speed) and its owner's tab (colour,
// caption with the percentage).
#include <QString>
#include <cstdint>
#include <memory>

#include "netsvc/transfer.h"
#include "platform/ui/forms.h"
#include "platform/ui/list_view.h"

namespace netsvc {

// What a transfer window needs of the communication window that owns it.
class TransferOwner {
 public:
  virtual ~TransferOwner() = default;
  // The tab turns red (display paused) or lime, and the activity timer runs.
  virtual void TransferActivity() = 0;
  // The progress windows of the owner's running transfers.
  virtual int TransferWindowCount() const = 0;
  // "显示标题进度" is ticked.
  virtual bool TransferTitleProgress() const = 0;
  virtual QString TransferTabCaption() const = 0;
  virtual void SetTransferTabCaption(const QString& caption) = 0;
};

class TfrmTransfer : public plat::Form {
 public:
  // Sub-items of a transfer's row.
  static constexpr int kSizeColumn = 3, kPercentColumn = 4, kSpeedColumn = 5;
  static constexpr uint64_t kSpeedIntervalMs = 70;

  // write: the file is being received (its size is not known: 0).
  static TfrmTransfer* CreateTransfer(plat::Component* owner, TransferOwner* transfer_owner,
                                      plat::ListItem* row, bool write, TProgressStream* stream);
  ~TfrmTransfer() override;

  TProgressStream* GetStream() const { return stream_; }
  plat::ListItem* Row() const { return row_; }
  plat::MsgHandle MessageHandle() const { return target_->handle(); }
  // Stops and joins the wait thread (serving its pending message).
  void FreeWaitThread() { wait_.reset(); }

  // The handler of TransferProgressMsg (public for tests).
  void TransferProgress();

 private:
  TfrmTransfer(plat::Component* owner, TransferOwner* transfer_owner, plat::ListItem* row,
               bool write, TProgressStream* stream);
  static void SetIfChanged(plat::ListItem* row, int column, const QString& text);

  TransferOwner* owner_;
  plat::ListItem* row_;
  TProgressStream* stream_;
  int64_t size_ = 0;
  uint64_t start_tick_ = 0;
  uint64_t last_speed_tick_ = 0;
  std::unique_ptr<plat::MessageTarget> target_;
  std::unique_ptr<TWaitThread> wait_;  // last: stopped first
};

}  // namespace netsvc
