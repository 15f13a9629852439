/*
 * Measures an open message dialog through the toolkit and reports its title, its text and how that
 * text is laid out. The caller's facts are reset first, so without a dialog they hold zeros and
 * the running count of dialogs shown. Sizes and positions are reduced to yes-or-no answers by
 * comparing rectangles, each pair in one coordinate system.
 */
#include "app/window/page_dialog_facts.h"

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "app/plugin/text.h"

namespace amberlocker::gtk {
namespace {

bool inside(const GdkRectangle& inner, const GdkRectangle& outer) {
  // Touching edges count as inside: x 10 with width 90 fits an outer box from 0 to 100, width 91
  // does not.
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

// Whether the layout draws a hyphen at the end of a line that breaks within a word, as Pango does
// unless an attribute over the whole text says otherwise.
bool hyphenates(PangoLayout* layout, std::size_t text_bytes) {
  PangoAttrList* attributes = pango_layout_get_attributes(layout);
  if (attributes == nullptr) return true;
  bool off = false;
  GSList* all = pango_attr_list_get_attributes(attributes);
  for (GSList* item = all; item != nullptr; item = item->next) {
    const auto* attribute = static_cast<const PangoAttribute*>(item->data);
    // The attribute has to span the whole text: for 64 bytes, a range of 0 to 40 would still let
    // later lines break with a hyphen. An open-ended range has the largest possible end index,
    // hence >= and not ==.
    if (attribute->klass->type == PANGO_ATTR_INSERT_HYPHENS && attribute->start_index == 0 &&
        attribute->end_index >= text_bytes && reinterpret_cast<const PangoAttrInt*>(attribute)->value == 0) {
      off = true;
    }
  }
  // Pango hands out copies here, so both the list and its attributes are freed.
  g_slist_free_full(all, reinterpret_cast<GDestroyNotify>(pango_attribute_destroy));
  return !off;
}

}  // namespace

void describe_page_dialog(const PageDialog& page_dialog, amber_sink title, amber_sink text, amber_dialog_facts* facts) {
  GtkWidget* dialog = page_dialog.dialog();
  GtkLabel* label = page_dialog.label();
  if (facts != nullptr) {
    *facts = {};
    facts->shown = page_dialog.shown();
  }
  if (dialog == nullptr || label == nullptr) return;
  write_to(title, gtk_window_get_title(GTK_WINDOW(dialog)));
  write_to(text, gtk_label_get_text(label));
  if (facts == nullptr) return;

  // The dialog object exists before it is mapped, so this can be 0 while page_dialog.showing() is
  // true.
  facts->showing = gtk_widget_get_mapped(dialog) ? 1 : 0;
  facts->modal = gtk_window_get_modal(GTK_WINDOW(dialog)) &&
                 gtk_window_get_transient_for(GTK_WINDOW(dialog)) == page_dialog.window();
  GdkWindow* surface = gtk_widget_get_window(dialog);
  // An unrealized dialog has no surface; position, size and on_screen then keep their zeros.
  if (surface != nullptr) {
    gdk_window_get_origin(surface, &facts->x, &facts->y);
    facts->width = gdk_window_get_width(surface);
    facts->height = gdk_window_get_height(surface);
    GdkRectangle monitor{};
    gdk_monitor_get_geometry(gdk_display_get_monitor_at_window(gdk_window_get_display(surface), surface), &monitor);
    facts->on_screen = inside({facts->x, facts->y, facts->width, facts->height}, monitor) ? 1 : 0;
  }
  facts->wraps_anywhere =
      gtk_label_get_line_wrap(label) && gtk_label_get_line_wrap_mode(label) == PANGO_WRAP_WORD_CHAR ? 1 : 0;
  facts->selectable = gtk_label_get_selectable(label) ? 1 : 0;

  PangoLayout* layout = gtk_label_get_layout(label);
  facts->lines = pango_layout_get_line_count(layout);
  facts->text_bytes = std::string_view(pango_layout_get_text(layout)).size();
  for (GSList* line = pango_layout_get_lines_readonly(layout); line != nullptr; line = line->next) {
    // Line lengths leave out paragraph breaks: "ab\ncd" has 5 text bytes but 4 laid-out bytes. The
    // line list belongs to the layout and is not freed.
    facts->laid_out_bytes += static_cast<std::size_t>(std::max(0, static_cast<PangoLayoutLine*>(line->data)->length));
  }
  facts->ellipsized = pango_layout_is_ellipsized(layout) ? 1 : 0;
  facts->hyphenates = hyphenates(layout, facts->text_bytes) ? 1 : 0;

  // The layout's box in the label's own coordinates, and the label's box in the dialog's.
  GtkAllocation allocation{};
  gtk_widget_get_allocation(GTK_WIDGET(label), &allocation);
  int layout_x = 0, layout_y = 0;
  gtk_label_get_layout_offsets(label, &layout_x, &layout_y);
  PangoRectangle logical{};
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  // The layout offsets share the allocation's origin, so subtracting it makes them relative to the
  // label: offset 34 with allocation.x 30 gives 4.
  const GdkRectangle text_box{layout_x - allocation.x + logical.x, layout_y - allocation.y + logical.y, logical.width,
                              logical.height};
  int label_x = 0, label_y = 0;
  gtk_widget_translate_coordinates(GTK_WIDGET(label), dialog, 0, 0, &label_x, &label_y);
  const GdkRectangle label_box{label_x, label_y, allocation.width, allocation.height};
  facts->text_inside = inside(text_box, {0, 0, allocation.width, allocation.height}) &&
                               inside(label_box, {0, 0, facts->width, facts->height})
                           ? 1
                           : 0;
}

}  // namespace amberlocker::gtk
