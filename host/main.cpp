// The leapwick program: the game module on the virtual handheld, in a window, a terminal or
// headless.
#include "host/host_main.h"
#include "platform/module.h"

int main(int argc, char** argv) {
  return HostMain(argc, argv, &RimModuleHeader);
}
