#include "netsvc/ui/transfer_form.h"

#include <cmath>

#include "platform/text/gbk_qt.h"
#include "platform/time/clock.h"

namespace netsvc {

TfrmTransfer* TfrmTransfer::CreateTransfer(plat::Component* owner, TransferOwner* transfer_owner,
                                           plat::ListItem* row, bool write,
                                           TProgressStream* stream) {
  return new TfrmTransfer(owner, transfer_owner, row, write, stream);
}

TfrmTransfer::TfrmTransfer(plat::Component* owner, TransferOwner* transfer_owner,
                           plat::ListItem* row, bool write, TProgressStream* stream)
    : plat::Form(owner), owner_(transfer_owner), row_(row), stream_(stream) {
  SetLeft(-500);
  size_ = write ? 0 : stream->Size();
  if (row_) row_->SetSubItem(kSizeColumn, QString::number(size_));
  target_ = std::make_unique<plat::MessageTarget>([this](uint32_t msg, uintptr_t, intptr_t) {
    if (msg != TransferProgressMsg) return plat::MsgResult(0);
    TransferProgress();
    return plat::MsgResult(1);
  });
  start_tick_ = plat::now_ms();
  wait_ = std::make_unique<TWaitThread>(target_->handle(), stream_);
}

TfrmTransfer::~TfrmTransfer() {
  wait_.reset();
  target_.reset();
}

void TfrmTransfer::SetIfChanged(plat::ListItem* row, int column, const QString& text) {
  if (row && row->SubItem(column) != text) row->SetSubItem(column, text);
}

void TfrmTransfer::TransferProgress() {
  try {
    const int64_t total = stream_->Total();
    int64_t percent = 0;
    if (size_ != 0) {
      percent = std::llround(double(total) / double(size_) * 100.0);
      SetIfChanged(row_, kPercentColumn, QString::number(percent) + "%");
    } else {
      SetIfChanged(row_, kSizeColumn, QString::number(total));
    }
    const uint64_t now = plat::now_ms();
    if (now - last_speed_tick_ > kSpeedIntervalMs) {
      const uint64_t elapsed = now - start_tick_;
      if (elapsed > 0) {
        const int64_t speed = std::llround(double(total) / double(elapsed));
        SetIfChanged(row_, kSpeedColumn, QString::number(speed) + "kB/s");
        last_speed_tick_ = now;
      }
    }
    if (!owner_) return;
    owner_->TransferActivity();
    const QString base = plat::U("TFTP服务器");
    QString caption = base;
    if (size_ != 0 && owner_->TransferWindowCount() == 1 && percent != 100) {
      caption = percent < 10 ? base + "[0" + QString::number(percent) + "%]"
                             : base + "[" + QString::number(percent) + "%]";
    }
    if (owner_->TransferTitleProgress() && owner_->TransferTabCaption() != caption)
      owner_->SetTransferTabCaption(caption);
  } catch (...) {
    // The display misses one update; the transfer is not affected.
  }
}

}  // namespace netsvc
