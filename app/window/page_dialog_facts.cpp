/*
 * Takes stock of the message dialog as GTK and Pango really hold it: its place on the monitor, how
 * its text was laid out and which fonts drew it. The entry point clears the facts, sends title and
 * text to the two sinks, then fills in the window's measures before those of the label's layout.
 * The helpers above it each answer one question about a rectangle, a font or the layout. Later
 * steps build on earlier results, such as the dialog's size and the word's range, so the order of
 * the steps matters.
 */
#include "app/window/page_dialog_facts.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/plugin/text.h"

namespace amberlocker::gtk {
namespace {

// Edges that touch count as inside: with an outer box from 0 of width 100, an inner one at x 10
// may be 90 wide (10 + 90 = 100) but not 91.
bool inside(const GdkRectangle& inner, const GdkRectangle& outer) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

// Whether the layout draws a hyphen at the end of a line that breaks within a word, as Pango does
// unless an attribute over the whole text says otherwise.
bool hyphenates(PangoLayout* layout, std::size_t text_bytes) {
  // This list belongs to the layout and is not released here, unlike the copies taken from it
  // below.
  PangoAttrList* attributes = pango_layout_get_attributes(layout);
  if (attributes == nullptr) return true;
  bool off = false;
  GSList* all = pango_attr_list_get_attributes(attributes);
  for (GSList* item = all; item != nullptr; item = item->next) {
    const auto* attribute = static_cast<const PangoAttribute*>(item->data);
    // The type is tested first because only then is the cast to PangoAttrInt valid. An attribute
    // created without a range runs from 0 to the largest index, so it passes the test of covering
    // the whole text.
    if (attribute->klass->type == PANGO_ATTR_INSERT_HYPHENS && attribute->start_index == 0 &&
        attribute->end_index >= text_bytes && reinterpret_cast<const PangoAttrInt*>(attribute)->value == 0) {
      off = true;
    }
  }
  g_slist_free_full(all, reinterpret_cast<GDestroyNotify>(pango_attribute_destroy));
  return !off;
}

// Face and family are borrowed from the font, so neither is released.
bool monospace(PangoFont* font) {
  PangoFontFace* face = pango_font_get_face(font);
  PangoFontFamily* family = face != nullptr ? pango_font_face_get_family(face) : nullptr;
  return family != nullptr && pango_font_family_is_monospace(family);
}

// The family name lives inside the description, so it is copied into a string before the
// description is freed.
std::string family_of(PangoFont* font) {
  PangoFontDescription* description = pango_font_describe(font);
  const char* family = pango_font_description_get_family(description);
  std::string name = family != nullptr ? family : "";
  pango_font_description_free(description);
  return name;
}

// Which fonts draw the long word's glyphs, from the layout's runs: whether all of them are
// monospace, the family of the first, and whether that family draws any glyph outside the word.
void describe_word_font(PangoLayout* layout, std::size_t start, std::size_t bytes, amber_dialog_facts* facts) {
  // Without a long word the font facts keep the zeros the caller gave them.
  if (bytes == 0) return;
  const std::size_t end = start + bytes;
  std::string word_family;
  bool all_monospace = true;
  std::vector<std::string> outside;
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  do {
    PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
    // Pango gives a null run at the end of each line. In a do-while loop, continue still evaluates
    // the condition, so the iterator moves on.
    if (run == nullptr) continue;
    const auto from = static_cast<std::size_t>(run->item->offset);
    const auto to = from + static_cast<std::size_t>(run->item->length);
    PangoFont* font = run->item->analysis.font;
    if (font == nullptr) continue;
    // Both ranges exclude their end. For a word at byte 10 of 32 bytes, end is 42: a run from 40
    // to 45 counts as the word's, one starting at 42 as outside.
    if (from < end && to > start) {
      if (word_family.empty()) word_family = family_of(font);
      all_monospace = all_monospace && monospace(font);
    } else {
      outside.push_back(family_of(font));
    }
  } while (pango_layout_iter_next_run(iter));
  pango_layout_iter_free(iter);
  // An empty family means that no run with a font overlapped the word, which must not pass as
  // monospace.
  facts->word_monospace = all_monospace && !word_family.empty() ? 1 : 0;
  // copy() adds no terminator; the last byte stays zero because the caller cleared the struct.
  word_family.copy(facts->word_font, sizeof facts->word_font - 1);
  facts->word_shares_font = std::find(outside.begin(), outside.end(), word_family) != outside.end() ? 1 : 0;
}

}  // namespace

// Either part of the result can stand alone: with null facts only the sinks are written, and with
// no dialog showing only the count of shown messages is set.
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

  facts->showing = gtk_widget_get_mapped(dialog) ? 1 : 0;
  facts->modal = gtk_window_get_modal(GTK_WINDOW(dialog)) &&
                 gtk_window_get_transient_for(GTK_WINDOW(dialog)) == page_dialog.window();
  GdkWindow* surface = gtk_widget_get_window(dialog);
  // The surface exists only once the dialog is realized; until then position and size stay 0.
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
    // These are bytes, like text_bytes, but line lengths leave out paragraph breaks: "a\nbc" has 4
    // bytes of text and 1 + 2 = 3 laid out.
    facts->laid_out_bytes += static_cast<std::size_t>(std::max(0, static_cast<PangoLayoutLine*>(line->data)->length));
  }
  facts->ellipsized = pango_layout_is_ellipsized(layout) ? 1 : 0;
  facts->hyphenates = hyphenates(layout, facts->text_bytes) ? 1 : 0;
  facts->copy_button =
      page_dialog.copy_button() != nullptr && gtk_widget_get_visible(page_dialog.copy_button()) ? 1 : 0;
  facts->error = page_dialog.reports_failure() ? 1 : 0;
  if (page_dialog.copy_button() != nullptr) {
    // The label comes back with its mnemonic mark, so this reads "_Copy" at rest and "Copied" just
    // after a copy.
    std::string_view caption = gtk_button_get_label(GTK_BUTTON(page_dialog.copy_button()));
    caption.substr(0, sizeof facts->copy_caption - 1).copy(facts->copy_caption, sizeof facts->copy_caption - 1);
  }
  if (page_dialog.note() != nullptr && gtk_widget_get_visible(GTK_WIDGET(page_dialog.note()))) {
    std::string_view note = gtk_label_get_text(page_dialog.note());
    note.substr(0, sizeof facts->note - 1).copy(facts->note, sizeof facts->note - 1);
  }
  facts->word_start = page_dialog.word_start();
  facts->word_bytes = page_dialog.word_bytes();
  // Needs the word's range set just above, and text fields still zeroed from the start.
  describe_word_font(layout, facts->word_start, facts->word_bytes, facts);

  // The layout's box in the label's own coordinates, and the label's box in the dialog's.
  GtkAllocation allocation{};
  gtk_widget_get_allocation(GTK_WIDGET(label), &allocation);
  int layout_x = 0, layout_y = 0;
  gtk_label_get_layout_offsets(label, &layout_x, &layout_y);
  PangoRectangle logical{};
  pango_layout_get_pixel_extents(layout, nullptr, &logical);
  // The layout offsets include the label's own allocation, so its origin is subtracted: a layout
  // at 24 in a label allocated at 20 starts at 4.
  const GdkRectangle text_box{layout_x - allocation.x + logical.x, layout_y - allocation.y + logical.y, logical.width,
                              logical.height};
  int label_x = 0, label_y = 0;
  gtk_widget_translate_coordinates(GTK_WIDGET(label), dialog, 0, 0, &label_x, &label_y);
  const GdkRectangle label_box{label_x, label_y, allocation.width, allocation.height};
  // Two steps prove the text visible: it fits its label, and the label fits the dialog, whose
  // width and height were read from the surface above.
  facts->text_inside = inside(text_box, {0, 0, allocation.width, allocation.height}) &&
                               inside(label_box, {0, 0, facts->width, facts->height})
                           ? 1
                           : 0;
}

}  // namespace amberlocker::gtk
