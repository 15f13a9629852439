#pragma once
// The open list of the page's selector (the coin selector) is a list of the toolkit's, which the web
// view draws in a popup of its own; the page's style sheet does not reach it. Its items get room
// at their sides here, the same as the selector's own padding, so that their text does not touch
// the list's edge. No room is added above and below: the web view sizes the popup for items of
// the toolkit's own height and would cut off the last ones.
namespace amberlocker::gtk {

// Once the toolkit has started; for every window of the process.
void style_option_lists();

}  // namespace amberlocker::gtk
