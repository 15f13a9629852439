#include "app/window/view_settings.h"

#include "app/window/web_guard.h"

namespace amberlocker::gtk {

WebKitSettings* make_view_settings() {
  WebKitSettings* settings = make_guarded_settings();
  // The page is drawn by the processor, without the web view's accelerated compositing: that
  // draws an opacity animation which starts on content already on the screen wrongly (the status
  // box's pulse: a strip of the box fades, the rest stays), and its graphics stack costs the window
  // memory (make bench). Without it the web view draws no backdrop blur, and the page looks the
  // same all the same: what lies behind each card is the smooth background gradient, which a blur
  // leaves as it is.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  return settings;
}

}  // namespace amberlocker::gtk
