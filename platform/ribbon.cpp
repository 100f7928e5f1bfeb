// ribbon: registering applications on the home screen and bringing the home screen to the front.
#include "platform/ribbon.h"

#include "platform/device/device_impl.h"
#include "platform/home_screen.h"

void RegisterApp(const char* name, const Bitmap* icon, int32_t, int32_t, RimThreadFunction entry,
                 int32_t stackSize) {
  auto* d = device::CurrentDevice();
  if (d == nullptr) return;
  // Registered first, so that an application opened at power-on does not start the home screen.
  d->RegisterApplication(name, icon, entry, stackSize);
  d->SetHomeScreen(&home::HomeScreenMain);
}

void ShowRibbon() {
  auto* d = device::CurrentDevice();
  if (d == nullptr) return;
  d->SetHomeScreen(&home::HomeScreenMain);
  d->BringToFront(device::kHomeScreen);
}
