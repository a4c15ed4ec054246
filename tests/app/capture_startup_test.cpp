// Start-up makes the capture dialogs after the first window, in their order,
// and registers their way to the windows; the end of the program frees them.
#include "netsvc/ui/capture_forms.h"
#include "tests/app/app_fixture.h"

using namespace apptest;

class CaptureStartUp : public AppTest {};

TEST_F(CaptureStartUp, DialogsFollowTheFirstWindowInTheirOrder) {
  Start();
  commwin::Tmainfm* first = app::mainfm();
  ASSERT_NE(first, nullptr);
  const plat::Component* dialogs[] = {netsvc::CapturingForm, netsvc::RemoteAdapterForm, netsvc::OpenForm,
                                      netsvc::OptionForm, netsvc::PacketFieldForm};
  uint64_t before = first->Id();
  for (const plat::Component* d : dialogs) {
    ASSERT_NE(d, nullptr);
    EXPECT_GT(d->Id(), before) << d->Name;
    before = d->Id();
  }
  ASSERT_NE(netsvc::GetCaptureWindows(), nullptr);
  EXPECT_EQ(netsvc::GetCaptureWindows()->ActiveSniffer(), first->Sniffer1.get());
  EXPECT_FALSE(netsvc::CapturingForm->Visible());
  EXPECT_FALSE(netsvc::OpenForm->Visible());
  Stop();
  EXPECT_EQ(netsvc::CapturingForm, nullptr);
  EXPECT_EQ(netsvc::OpenForm, nullptr);
  EXPECT_EQ(netsvc::GetCaptureWindows(), nullptr);
}
